#include "preferences/Shortcut.h"

#include "preferences/PreferencesConstants.h"

#include <QJsonValue>
#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace Tessary {

namespace {

using namespace PreferencesConstants;

// The names a PC keyboard prints, in the fixed order control, option, shift,
// command (the stored masks keep their values).
const std::array<std::pair<std::uint32_t, const char16_t *>, 4> modifierNames{{
    {Modifier::control, u"Ctrl"},
    {Modifier::option, u"Alt"},
    {Modifier::shift, u"Maj"},
    {Modifier::command, u"Super"},
}};

// Length of the first user-perceived character of `text`.
qsizetype firstGraphemeLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() : next;
}

bool isLabelScalar(char32_t scalar)
{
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
    if (number < 0 || number > 4294967295.0)
        return std::nullopt;
    const qint64 integer = value.toInteger(-1);
    if (integer < 0 || double(integer) != number)
        return std::nullopt;
    return quint32(integer);
}

} // namespace

Shortcut Shortcut::optionSpace()
{
    return Shortcut{KeyCode::space, Modifier::option, QStringLiteral("espace")};
}

bool Shortcut::isUsable() const
{
    constexpr std::uint32_t nonShift = Modifier::control | Modifier::option | Modifier::command;
    return (modifiers & nonShift) != 0 || functionKeys().contains(keyCode);
}

QStringList Shortcut::keycaps() const
{
    QStringList caps;
    for (const auto &[mask, name] : modifierNames) {
        if (modifiers & mask)
            caps << QString::fromUtf16(name);
    }
    caps << keyLabel;
    return caps;
}

QString Shortcut::title() const
{
    QStringList caps = keycaps();
    caps.removeLast();
    if (!keyLabel.isEmpty()) {
        const qsizetype first = firstGraphemeLength(keyLabel);
        caps << keyLabel.left(first).toUpper() + keyLabel.mid(first);
    }
    return caps.join(u'+');
}

std::optional<QString> Shortcut::label(quint32 keyCode, const std::optional<QString> &characters)
{
    if (keyCode == KeyCode::escape)
        return std::nullopt;
    if (const auto named = namedKeys().constFind(keyCode); named != namedKeys().cend())
        return *named;
    if (const auto function = functionKeys().constFind(keyCode); function != functionKeys().cend())
        return *function;
    if (!characters)
        return std::nullopt;
    const QString trimmed = characters->trimmed();
    if (trimmed.isEmpty() || firstGraphemeLength(trimmed) != trimmed.size())
        return std::nullopt;
    for (const char32_t scalar : trimmed.toUcs4()) {
        if (!isLabelScalar(scalar))
            return std::nullopt;
    }
    return trimmed.toUpper();
}

QJsonObject Shortcut::toJson() const
{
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
    if (!code || !mask || !label.isString())
        return std::nullopt;
    return Shortcut{*code, *mask, label.toString()};
}

} // namespace Tessary
