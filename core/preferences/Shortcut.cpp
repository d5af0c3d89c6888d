/*
 * Converts a shortcut between its three fields and the forms used outside: key caps and a title
 * for display, portable text and JSON for storage. Reading portable text strips the modifiers one
 * by one, then looks for the key by name, and last as a character that label() must accept.
 * Reading either form back checks its shape but not isUsable(), which is left to the caller. The
 * functions keep no state between calls.
 */
#include "preferences/Shortcut.h"

#include "preferences/PreferencesConstants.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace Tessary {

namespace {

using namespace PreferencesConstants;

// The names a PC keyboard prints, in the fixed order control, option, shift,
// command (the stored masks keep their values), in the application's
// language (a French keyboard prints « Maj », an English one "Shift").
const std::array<std::pair<std::uint32_t, const char *>, 4> modifierNames{{
    {Modifier::control, "Ctrl"},
    {Modifier::option, "Alt"},
    //: The Shift key, as a key cap and in a shortcut's title ("Ctrl+Maj+V").
    {Modifier::shift, QT_TRANSLATE_NOOP("Shortcut", "Maj")},
    {Modifier::command, "Super"},
}};

// Translates at each call, not when the static table is built, so a translator installed later
// takes effect. A name without a translation comes back unchanged.
QString shown(const char *name)
{
    return QCoreApplication::translate("Shortcut", name);
}

// The same modifiers in Qt's portable key sequence text, in its order.
const std::array<std::pair<std::uint32_t, const char16_t *>, 4> portableModifierNames{{
    {Modifier::command, u"Meta"},
    {Modifier::control, u"Ctrl"},
    {Modifier::option, u"Alt"},
    {Modifier::shift, u"Shift"},
}};

// Length of the first user-perceived character of `text`.
qsizetype firstGraphemeLength(const QString &text)
{
    // An "e" followed by a combining acute accent counts as one character of length 2. Empty text
    // has no next boundary (-1) and gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() : next;
}

bool isLabelScalar(char32_t scalar)
{
    // The lower bound excludes the space (0x20) as well as the control characters before it.
    if (scalar < 0x21 || (scalar >= 0xF700 && scalar <= 0xF8FF))
        return false;
    // DEL and the C1 controls are control characters too.
    return QChar::category(scalar) != QChar::Other_Control;
}

std::optional<quint32> decodeCode(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked on the double, before any narrowing: 4294967295 is the largest value a
    // quint32 holds.
    if (number < 0 || number > 4294967295.0)
        return std::nullopt;
    // A number with a fraction, such as 49.5, is not a whole qint64, so toInteger() returns the -1
    // given here and the value is refused.
    const qint64 integer = value.toInteger(-1);
    if (integer < 0 || double(integer) != number)
        return std::nullopt;
    return quint32(integer);
}

} // namespace

Shortcut Shortcut::ctrlAltSpace()
{
    return Shortcut{KeyCode::space, Modifier::control | Modifier::option, QStringLiteral("espace")};
}

bool Shortcut::isUsable() const
{
    // Shift is left out because Shift with a letter is ordinary typing: its mask 0x200 shares no
    // bit with 0x1900, the three others combined.
    constexpr std::uint32_t nonShift = Modifier::control | Modifier::option | Modifier::command;
    return (modifiers & nonShift) != 0 || functionKeys().contains(keyCode);
}

QStringList Shortcut::keycaps() const
{
    QStringList caps;
    for (const auto &[mask, name] : modifierNames) {
        if (modifiers & mask)
            caps << shown(name);
    }
    // A named key (Space) by its name in the application's language.
    const auto named = namedKeys().constFind(keyCode);
    // The key is appended even when its label is empty; title() relies on the last entry being the
    // key. The temporary UTF-8 bytes live until the end of the statement, long enough for shown().
    caps << (named != namedKeys().cend() ? shown(named->toUtf8().constData()) : keyLabel);
    return caps;
}

QString Shortcut::title() const
{
    QStringList caps = keycaps();
    const QString key = caps.takeLast();
    // With an empty label nothing is put back, so no trailing "+" appears. Otherwise the first
    // whole character is raised: "espace" becomes "Espace".
    if (!key.isEmpty()) {
        const qsizetype first = firstGraphemeLength(key);
        caps << key.left(first).toUpper() + key.mid(first);
    }
    return caps.join(u'+');
}

std::optional<QString> Shortcut::label(quint32 keyCode, const std::optional<QString> &characters)
{
    // Tested before the tables, so Escape is refused whatever they hold. Named and function keys
    // are then answered from the code alone, even without characters.
    if (keyCode == KeyCode::escape)
        return std::nullopt;
    if (const auto named = namedKeys().constFind(keyCode); named != namedKeys().cend())
        return *named;
    if (const auto function = functionKeys().constFind(keyCode); function != functionKeys().cend())
        return *function;
    if (!characters)
        return std::nullopt;
    const QString trimmed = characters->trimmed();
    // The first character must span the whole text: "ab" has a first length of 1 against a size of
    // 2 and is refused.
    if (trimmed.isEmpty() || firstGraphemeLength(trimmed) != trimmed.size())
        return std::nullopt;
    // One visible character may consist of several code points, so each is checked; UCS-4 keeps
    // surrogate pairs together.
    for (const char32_t scalar : trimmed.toUcs4()) {
        if (!isLabelScalar(scalar))
            return std::nullopt;
    }
    return trimmed.toUpper();
}

QString Shortcut::portableText() const
{
    QString key = portableKeyNames().value(keyCode);
    if (key.isEmpty()) {
        // A named key without a portable name gives empty text: its label is a word or symbol that
        // fromPortableText() would refuse or take for a typed character.
        if (keyLabel.isEmpty() || namedKeys().contains(keyCode))
            return {};
        key = keyLabel;
    }
    QString text;
    for (const auto &[mask, name] : portableModifierNames) {
        if (modifiers & mask)
            text += QString::fromUtf16(name) + u'+';
    }
    return text + key;
}

std::optional<Shortcut> Shortcut::fromPortableText(const QString &text, const CharacterKey &characterKey)
{
    // A longer text (a hand-edited file, a desktop's signal) is refused
    // before it is read, whatever its length.
    if (text.size() > longestPortableText)
        return std::nullopt;
    // "Ctrl+Alt+Space", "Ctrl++": modifiers up to the last "+" that is not the key itself.
    std::uint32_t mask = 0;
    QString rest = text.trimmed();
    // The bounds keep a "+" that is itself the key. "Ctrl++" has its first "+" at 4, below 5, so
    // "Ctrl" is taken and "+" remains; there the index is 0 and the loop stops. In "Ctrl+" the
    // index 4 is already the last, so nothing is split off.
    for (qsizetype plus = rest.indexOf(u'+'); plus > 0 && plus < rest.size() - 1; plus = rest.indexOf(u'+')) {
        const QString name = rest.left(plus).trimmed();
        const auto modifier = std::find_if(portableModifierNames.cbegin(), portableModifierNames.cend(),
                                           [&](const auto &entry) {
                                               return name.compare(QString::fromUtf16(entry.second),
                                                                   Qt::CaseInsensitive) == 0;
                                           });
        // Two spellings outside the table are accepted: "Control" for Ctrl and "Super" for Meta. A
        // repeated modifier sets the same bit again, while an unknown name rejects the whole text.
        if (modifier != portableModifierNames.cend())
            mask |= modifier->first;
        else if (name.compare(u"Control", Qt::CaseInsensitive) == 0)
            mask |= Modifier::control;
        else if (name.compare(u"Super", Qt::CaseInsensitive) == 0)
            mask |= Modifier::command;
        else
            return std::nullopt;
        rest = rest.mid(plus + 1);
    }
    if (rest.isEmpty())
        return std::nullopt;
    for (auto it = portableKeyNames().cbegin(); it != portableKeyNames().cend(); ++it) {
        if (rest.compare(it.value(), Qt::CaseInsensitive) == 0) {
            const quint32 code = it.key();
            // The label comes from the key tables, not from the text read, so the spelling in the
            // file does not reach keyLabel.
            return Shortcut{code, mask, namedKeys().value(code, functionKeys().value(code))};
        }
    }
    // No key code is known yet, so the largest 32-bit value stands in; it must stay out of the key
    // tables for the characters alone to decide. "v" comes back as "V", the upper-case form both
    // lookups below expect.
    const std::optional<QString> label = Shortcut::label(std::numeric_limits<quint32>::max(), rest);
    if (!label)
        return std::nullopt;
    std::optional<quint32> code = characterKey ? characterKey(*label) : std::nullopt;
    if (!code) {
        const QList<std::uint32_t> ansi = ansiCharacters().keys(*label);
        if (ansi.isEmpty())
            return std::nullopt;
        // QMap lists keys in ascending order, so the lowest code wins if several positions type
        // the same character.
        code = ansi.first();
    }
    return Shortcut{*code, mask, *label};
}

QJsonObject Shortcut::toJson() const
{
    // Widened to qint64 so that a code above 2147483647 stays positive, as decodeCode() requires
    // on reading.
    return QJsonObject{
        {QStringLiteral("keyCode"), qint64(keyCode)},
        {QStringLiteral("modifiers"), qint64(modifiers)},
        {QStringLiteral("keyLabel"), keyLabel},
    };
}

std::optional<Shortcut> Shortcut::fromJson(const QJsonObject &object)
{
    const auto code = decodeCode(object.value(QStringLiteral("keyCode")));
    const auto mask = decodeCode(object.value(QStringLiteral("modifiers")));
    const QJsonValue label = object.value(QStringLiteral("keyLabel"));
    // A missing member reads as an undefined value, which fails these type checks; a code or mask
    // of 0 and an empty label pass.
    if (!code || !mask || !label.isString())
        return std::nullopt;
    return Shortcut{*code, *mask, label.toString()};
}

} // namespace Tessary
