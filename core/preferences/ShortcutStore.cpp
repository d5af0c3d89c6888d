#include "preferences/ShortcutStore.h"

#include <QJsonDocument>

namespace Tessary {

ShortcutStore::ShortcutStore(UserDefaults defaults)
    : defaults(std::move(defaults)), key(QStringLiteral("dictationShortcut"))
{
}

Shortcut ShortcutStore::load(const std::function<bool(quint32 keyCode)> &hasKey) const
{
    const std::optional<QByteArray> bytes = defaults.data(key);
    if (!bytes)
        return Shortcut::optionSpace();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Shortcut::optionSpace();
    const std::optional<Shortcut> shortcut = Shortcut::fromJson(document.object());
    if (!shortcut || !shortcut->isUsable() || (hasKey && !hasKey(shortcut->keyCode)))
        return Shortcut::optionSpace();
    return *shortcut;
}

void ShortcutStore::save(const Shortcut &shortcut) const
{
    defaults.setData(key, QJsonDocument(shortcut.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace Tessary
