#include "support/SettingsFile.h"

#include "support/ApplicationLog.h"
#include "support/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

#include <limits>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessary {

namespace {

const QString dataTag = QStringLiteral("data");

// `ok` includes a file that does not exist, which lets the first setValue() create it.
enum class ReadResult { ok, unreadable };

// The entries of the file; a missing or unparsable file gives none. What is
// not a regular file (a FIFO, a device) is opened without waiting, not read,
// logged, and counts as unreadable, so it is never replaced either.
// One log line per file and run, however often it is read.
void reportOnce(const QString &path, const QString &line)
{
    static QMutex reportedMutex;
    static QSet<QString> reported;
    const QMutexLocker lock(&reportedMutex);
    if (reported.contains(path))
        return;
    reported.insert(path);
    ApplicationLog::record(ApplicationLog::settingsArea, line);
}

// The entries of the file; a missing or unparsable file gives none, and so
// does one larger than SettingsFile::largestFile (never read: it would cost
// its size many times over in memory). What is not a regular file (a FIFO, a
// device) is opened without waiting, not read, logged, and counts as
// unreadable, so it is never replaced either.
ReadResult readEntries(const QString &path, QJsonObject &entries)
{
    entries = {};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::ok : ReadResult::unreadable;
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        reportOnce(path, path + QStringLiteral(" n’est pas un fichier ordinaire : ignoré."));
        return ReadResult::unreadable;
    }
    if (status.st_size > SettingsFile::largestFile) {
        ::close(fd);
        reportOnce(path, path + QStringLiteral(" dépasse %1 octets : non lu, réglages par défaut.")
                                    .arg(SettingsFile::largestFile));
        return ReadResult::ok;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadResult::unreadable;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.read(SettingsFile::largestFile + 1));
    if (document.isObject())
        entries = document.object();
    return ReadResult::ok;
}

QVariant decode(const QJsonValue &entry)
{
    switch (entry.type()) {
    case QJsonValue::Bool:
        return entry.toBool();
    case QJsonValue::String:
        return entry.toString();
    case QJsonValue::Double: {
        // Integers are written as integers; a fractional number is not ours.
        const QVariant number = entry.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number;
        return {};
    }
    case QJsonValue::Array: {
        // A list of strings; any other array is not ours.
        QStringList strings;
        for (const QJsonValue item : entry.toArray()) {
            if (!item.isString())
                return {};
            strings.append(item.toString());
        }
        return strings;
    }
    case QJsonValue::Object: {
        const QJsonObject object = entry.toObject();
        if (object.size() != 1 || !object.value(dataTag).isString())
            return {};
        auto bytes = QByteArray::fromBase64Encoding(object.value(dataTag).toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            return {};
        return *bytes;
    }
    default:
        return {};
    }
}

std::optional<QJsonValue> encode(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QJsonValue(qint64(unsignedValue));
    }
    default:
        return std::nullopt;
    }
}

bool writeEntries(const QString &path, const QJsonObject &entries)
{
    return Paths::replaceFile(path, QJsonDocument(entries).toJson(QJsonDocument::Indented));
}

} // namespace

SettingsFile::SettingsFile(QString filePath) : m_filePath(std::move(filePath)) {}

SettingsFile SettingsFile::user()
{
    return SettingsFile(Paths::configDirectory() + QStringLiteral("/defaults.json"));
}

QVariant SettingsFile::value(const QString &key) const
{
    QJsonObject entries;
    readEntries(m_filePath, entries);
    return decode(entries.value(key));
}

std::optional<bool> SettingsFile::boolValue(const QString &key) const
{
    // The type test separates a stored false from no setting at all: an absent key, or "true" kept
    // as a string, gives nothing, and the caller chooses the default.
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::Bool)
        return std::nullopt;
    return stored.toBool();
}

std::optional<QStringList> SettingsFile::stringList(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return stored.toStringList();
}

std::optional<QString> SettingsFile::string(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

std::optional<QByteArray> SettingsFile::data(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return stored.toByteArray();
}

bool SettingsFile::setValue(const QString &key, const QVariant &value) const
{
    // Encoding comes before any file access, so a value of an unsupported type leaves the file
    // untouched.
    const std::optional<QJsonValue> entry = encode(value);
    if (!entry)
        return false;
    QJsonObject entries;
    if (readEntries(m_filePath, entries) == ReadResult::unreadable)
        return false;
    // Replaces an entry with the same key; the others are written back as they were read, even
    // those decode() does not understand.
    entries.insert(key, *entry);
    return writeEntries(m_filePath, entries);
}

bool SettingsFile::remove(const QString &key) const
{
    QJsonObject entries;
    if (readEntries(m_filePath, entries) == ReadResult::unreadable)
        return false;
    // An absent key is already the wanted result, so this succeeds without a write and does not
    // create a missing file.
    if (!entries.contains(key))
        return true;
    entries.remove(key);
    return writeEntries(m_filePath, entries);
}

} // namespace Tessary
