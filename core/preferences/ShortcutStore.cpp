/*
 * Reads and writes the single settings entry that holds the shortcut. The type of the stored value
 * tells its form: a string is portable text, a byte array the older JSON. Loading ends in a usable
 * shortcut whatever it finds, while saving writes only the text form.
 */
#include "preferences/ShortcutStore.h"

#include <QJsonDocument>

namespace Tessary {

namespace {

std::optional<Shortcut> fromOlderForm(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return Shortcut::fromJson(document.object());
}

} // namespace

ShortcutStore::ShortcutStore(SettingsFile defaults)
    : defaults(std::move(defaults)), key(QStringLiteral("dictationShortcut"))
{
}

Shortcut ShortcutStore::load(const Keyboard &keyboard) const
{
    const QVariant stored = defaults.value(key);
    std::optional<Shortcut> shortcut;
    if (stored.typeId() == QMetaType::QString)
        shortcut = Shortcut::fromPortableText(stored.toString(), keyboard.characterKey);
    else if (stored.typeId() == QMetaType::QByteArray)
        shortcut = fromOlderForm(stored.toByteArray());
    // Undecodable, unusable and absent keys share one fallback. The key test comes last because it
    // needs a decoded shortcut, and it is skipped when no hasKey function was given.
    if (!shortcut || !shortcut->isUsable() || (keyboard.hasKey && !keyboard.hasKey(shortcut->keyCode)))
        return Shortcut::ctrlAltSpace();
    return *shortcut;
}

void ShortcutStore::save(const Shortcut &shortcut) const
{
    const QString text = shortcut.portableText();
    if (text.isEmpty())
        defaults.remove(key); // no key without a name is ever accepted
    else
        defaults.setValue(key, text);
}

} // namespace Tessary
