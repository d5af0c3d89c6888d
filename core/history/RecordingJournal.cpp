/*
 * Writes captured samples to a WAV file as they arrive and puts right the header of one left
 * unfinished. create() makes the file with a complete header of zero sizes, append() adds samples
 * after it, and sync() brings the sizes up to the samples written. A failed write stops the
 * journal for good, while a full one can still be synced. repair() and startedAt() need no journal
 * object, only the path of a file on disk.
 */
#include "history/RecordingJournal.h"

#include "audio/WAVEncoder.h"
#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include <unistd.h>

namespace Tessary {

namespace {

// Sample n starts at byte 44 + 2n, right after the header.
constexpr qint64 headerBytes = 44;
// Holds no hyphen, so startedAt() can cut the name at the first one. create() and startedAt() must
// share this format.
const QString nameDateFormat = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");

// The first size counts all that follows its own field, hence 36 more than the data. For 16,000
// samples, byte 4 gets 32,036 and byte 40 gets 32,000.
bool writeSizes(QFile &file, qint64 dataBytes)
{
    char bytes[4];
    qToLittleEndian(quint32(36 + dataBytes), bytes);
    if (!file.seek(4) || file.write(bytes, 4) != 4)
        return false;
    qToLittleEndian(quint32(dataBytes), bytes);
    return file.seek(40) && file.write(bytes, 4) == 4;
}

} // namespace

std::unique_ptr<RecordingJournal> RecordingJournal::create(const QString &folder, int sampleRate, qint64 capacity)
{
    if (folder.isEmpty() || sampleRate <= 0 || !Paths::ensurePrivateDirectory(folder))
        return nullptr;
    // The random part keeps apart recordings begun in the same second, and NewOnly below refuses a
    // name already taken.
    const QString name = QDateTime::currentDateTimeUtc().toString(nameDateFormat) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".wav");
    std::unique_ptr<RecordingJournal> journal(new RecordingJournal(QDir(folder).filePath(name), sampleRate, std::clamp<qint64>(capacity, 0, largestSampleCount)));
    QFile &file = journal->m_file;
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return nullptr;
    // The whole header in one write, sizes 0 until the first sync.
    if (file.write(WAVEncoder::encode({}, sampleRate)) != headerBytes || !file.flush()) {
        // A file without its whole header would be of no use to repair(), so none is left behind.
        file.remove();
        return nullptr;
    }
    return journal;
}

RecordingJournal::RecordingJournal(QString path, int sampleRate, qint64 capacity)
    : m_path(std::move(path)), m_file(m_path), m_sampleRate(sampleRate), m_capacity(capacity)
{
}

RecordingJournal::~RecordingJournal() { close(); }

bool RecordingJournal::append(std::span<const float> samples)
{
    if (m_failed || m_full || !m_file.isOpen())
        return false;
    if (samples.empty())
        return true;
    // m_samples never passes m_capacity, so the difference is not negative. With a capacity of 100
    // and 90 written, 25 new samples give 10 written, a full journal and false. Exactly 10 would
    // return true, and the next non-empty call would find it full.
    const auto room = size_t(m_capacity - m_samples);
    const std::span<const float> fitting = samples.first(std::min(samples.size(), room));
    std::vector<char> pcm(fitting.size() * 2);
    for (size_t i = 0; i < fitting.size(); ++i)
        qToLittleEndian(WAVEncoder::quantize(fitting[i]), pcm.data() + 2 * i);
    // The seek is needed because sync() leaves the position in the header.
    if (!m_file.seek(headerBytes + 2 * m_samples) || m_file.write(pcm.data(), qint64(pcm.size())) != qint64(pcm.size())) {
        fail();
        return false;
    }
    // Counted only after a complete write, so sync() never declares samples that failed.
    m_samples += qint64(fitting.size());
    m_full = fitting.size() < samples.size();
    return !m_full;
}

bool RecordingJournal::sync()
{
    if (m_failed || !m_file.isOpen())
        return false;
    // Samples first, then the sizes that count them.
    if (!m_file.flush() || !writeSizes(m_file, 2 * m_samples) || !m_file.flush()) {
        fail();
        return false;
    }
    return true;
}

void RecordingJournal::fail()
{
    // Read at once: the system's reason for the write that just failed.
    m_noRoom = errno == ENOSPC || errno == EDQUOT;
    // Never reset: append() and sync() refuse from now on, which also keeps the first failure's
    // reason.
    m_failed = true;
    m_failure = m_file.errorString();
}

void RecordingJournal::close()
{
    if (!m_file.isOpen())
        return;
    // The file is closed even if this fails; failure() then still tells why.
    sync();
    m_file.close();
}

void RecordingJournal::remove()
{
    m_file.close();
    QFile::remove(m_path);
}

// Trusts the file's length over its declared sizes. A file of 32,045 bytes has 32,001 after the
// header, so 32,000 are kept as 16,000 samples and the odd byte is cut off.
std::optional<RecordingJournal::Contents> RecordingJournal::repair(const QString &path)
{
    // Rewritten in place: only a file of our own with no other name.
    const int fd = Paths::openOwnFile(path, false, true);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // Once opened, the QFile closes the descriptor on every return below; until then it must be
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray header = file.read(headerBytes);
    if (header.size() < headerBytes || !header.startsWith("RIFF") || header.mid(8, 8) != "WAVEfmt "
        || qFromLittleEndian<quint32>(header.constData() + 16) != 16
        || qFromLittleEndian<quint16>(header.constData() + 20) != 1
        || qFromLittleEndian<quint16>(header.constData() + 22) != 1
        || qFromLittleEndian<quint16>(header.constData() + 34) != 16 || header.mid(36, 4) != "data")
        return std::nullopt;
    const auto rate = qFromLittleEndian<quint32>(header.constData() + 24);
    if (rate == 0 || rate > quint32(std::numeric_limits<int>::max()))
        return std::nullopt;
    // WAV sizes are 32 bits: what lies beyond them cannot be described.
    const qint64 dataBytes = std::min<qint64>((file.size() - headerBytes) / 2 * 2, 0xFFFFFFFFLL - 36 - 1);
    const qint64 declared = qFromLittleEndian<quint32>(header.constData() + 40);
    // A header that already agrees with the length is not rewritten.
    if (declared != dataBytes || qFromLittleEndian<quint32>(header.constData() + 4) != quint32(36 + dataBytes)) {
        if (!writeSizes(file, dataBytes) || !file.flush())
            return std::nullopt;
    }
    if (file.size() > headerBytes + dataBytes && !file.resize(headerBytes + dataBytes))
        return std::nullopt;
    return Contents{int(rate), dataBytes / 2};
}

QDateTime RecordingJournal::startedAt(const QString &path)
{
    const QFileInfo info(path);
    QDateTime date = QDateTime::fromString(info.fileName().section(QLatin1Char('-'), 0, 0), nameDateFormat);
    if (!date.isValid())
        return info.lastModified().toUTC();
    // The Z in the format is matched as a plain letter, so the time was read as local. This
    // relabels the same figures as UTC without shifting them.
    date.setTimeSpec(Qt::UTC);
    return date;
}

} // namespace Tessary
