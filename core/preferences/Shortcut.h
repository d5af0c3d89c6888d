#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace Tessary {

// The dictation shortcut: a virtual key code, the hot-key modifier mask of
// PreferencesConstants::Modifier and the key's label without modifiers.
struct Shortcut {
    Q_GADGET
    Q_PROPERTY(quint32 keyCode MEMBER keyCode)
    Q_PROPERTY(quint32 modifiers MEMBER modifiers)
    Q_PROPERTY(QString keyLabel MEMBER keyLabel)
    Q_PROPERTY(bool isUsable READ isUsable)
    // Spelt QList<QString> (QStringList is the same type) so that QML tools
    // see the type of a view's list<string>.
    Q_PROPERTY(QList<QString> keycaps READ keycaps)
    Q_PROPERTY(QString title READ title)
public:
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    QString keyLabel;

    bool operator==(const Shortcut &) const = default;

    // Ctrl+Alt+Space, the default: free on the common Linux desktops, where
    // Alt+Space opens the window menu.
    static Shortcut ctrlAltSpace();

    // Holds control, option or command, or is a function key F1 … F12: a
    // shortcut that cannot fire while the user types ordinary text.
    bool isUsable() const;
    // One entry per key cap: the modifier names in the order Ctrl, Alt, Maj,
    // Super (control, option, shift, command), then keyLabel.
    QStringList keycaps() const;
    // The shortcut as one word for messages, the names and the capitalised
    // key label joined by "+": "Alt+Espace", "Super+↩"; "Ctrl+Alt" when the
    // label is empty.
    QString title() const;

    // The label to store for a key, from its key code and the characters it
    // produces without modifiers; absent when the key cannot be part of a
    // shortcut (Escape, blanks, control characters, several characters,
    // private-use characters of function and navigation keys).
    static std::optional<QString> label(quint32 keyCode, const std::optional<QString> &characters);

    // The stored form: Qt's portable key sequence text ("Ctrl+Alt+Space",
    // "Ctrl+Shift+F5", "Alt+É"), modifiers in Qt's order Meta (the Super
    // key), Ctrl, Alt, Shift. Empty for a key without a portable name.
    QString portableText() const;
    // The key that types a character label (upper-cased, as in keyLabel) on
    // this computer's keyboard, as a virtual key code.
    using CharacterKey = std::function<std::optional<quint32>(const QString &label)>;
    // Reads portable text back; modifier names are case-insensitive. Named
    // keys and F1 … F12 are found by name, a character by `characterKey`
    // (when not given, or when it finds nothing: the ANSI position of an
    // ASCII character). Absent for text that names no single known key, and
    // for any text longer than longestPortableText (refused unread).
    static std::optional<Shortcut> fromPortableText(const QString &text, const CharacterKey &characterKey = {});
    // Far longer than any real combination ("Ctrl+Alt+Shift+Meta+Print").
    static constexpr qsizetype longestPortableText = 100;

    // The older stored form, JSON {"keyCode", "modifiers", "keyLabel"};
    // decoding needs all three with their types (codes are integers within
    // 32 bits) and ignores other keys.
    QJsonObject toJson() const;
    static std::optional<Shortcut> fromJson(const QJsonObject &object);
};

} // namespace Tessary

Q_DECLARE_METATYPE(Tessary::Shortcut)
