#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace Tessary {

// The user's settings file: one JSON object in a file, one entry per key.
// Values keep their type across launches: a bool stays a bool, an integer an
// integer, a string a string, a list of strings a list of strings (a JSON
// array), and bytes stay bytes (written as {"data": "<base64>"}, so they
// never come back as a string).
//
// The file is the only state: every read reads it and every write reads it,
// changes one entry and replaces the whole file atomically (a new file renamed
// over the old one), so several SettingsFile objects on the same file stay
// coherent and a crash never leaves a half-written file. A file that cannot be parsed
// reads as empty and stays as it is until the next write replaces it. Entries
// this class cannot interpret are kept as they are by writes to other keys.
//
// Copies share the file: a SettingsFile is just its path.
class SettingsFile {
public:
    explicit SettingsFile(QString filePath);

    // A larger file is not read (its entries read as absent, with a log
    // line) and is replaced by the next write, like an unparsable one.
    static constexpr qint64 largestFile = 1024 * 1024;

    // The user's settings: "defaults.json" in Paths::configDirectory()
    // ($XDG_CONFIG_HOME/tessary).
    static SettingsFile user();

    QString filePath() const { return m_filePath; }

    // The stored value: bool, qlonglong, QString, QStringList or QByteArray; an invalid
    // QVariant when the key is absent or its entry is not one of these.
    QVariant value(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    // Stores a bool, an integer (any integral QVariant that fits 64 bits), a
    // QString, a QStringList or a QByteArray under `key`. False, and nothing written, for any
    // other type or when the file could not be written. An existing file that
    // cannot be read at all (as opposed to unparsable) is never replaced.
    bool setValue(const QString &key, const QVariant &value) const;
    bool setBool(const QString &key, bool value) const { return setValue(key, value); }
    bool setData(const QString &key, const QByteArray &value) const { return setValue(key, value); }
    bool remove(const QString &key) const;

private:
    QString m_filePath;
};

} // namespace Tessary
