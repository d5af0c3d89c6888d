#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace Tessary {

// The recording of a dictation written to disk as it is captured, so that a
// session cut short by the end of the application (a crash, a logout, a
// power cut) can be transcribed at the next launch. The file is a mono
// 16-bit PCM WAV file, private (0600), in a private folder (0700). Its header
// is written whole before any sample, with sizes brought up to date at every
// sync(); a file left by a process that died between two syncs has sizes of
// 0 or smaller than its samples, or, after a partial write, a trailing
// half sample: repair() puts such a header right from the file's length.
// One thread at a time; no lock of its own.
class RecordingJournal {
public:
    // A WAV file's sizes are 32 bits: no recording holds more samples than
    // they can count.
    static constexpr qint64 largestSampleCount = (0xFFFFFFFFLL - 36) / 2;
    static_assert(36 + 2 * largestSampleCount <= 0xFFFFFFFFLL);

    // A new recording at `sampleRate` in `folder` (made private when missing):
    // "<UTC date and time>-<random>.wav", holding at most `capacity` samples
    // (never more than largestSampleCount). Nothing when it cannot be made.
    static std::unique_ptr<RecordingJournal> create(const QString &folder, int sampleRate,
                                                    qint64 capacity = largestSampleCount);

    ~RecordingJournal();
    RecordingJournal(const RecordingJournal &) = delete;
    RecordingJournal &operator=(const RecordingJournal &) = delete;

    QString path() const { return m_path; }
    qint64 sampleCount() const { return m_samples; }

    // Appends samples (quantised as WAVEncoder does), as many as the
    // capacity leaves room for. False once a write failed (failure() says
    // why) or the recording is full (isFull()).
    bool append(std::span<const float> samples);
    bool isFull() const { return m_full; }
    // The system's reason for a failed write; empty while none failed.
    QString failure() const { return m_failure; }
    // The failed write found no room on the disk (or the user's quota).
    bool failedForRoom() const { return m_noRoom; }
    // No more samples will be written: full, or a write failed.
    bool isClosedToSamples() const { return m_full || m_failed; }
    // Hands the written samples to the system and updates the header's sizes.
    bool sync();
    // sync(), then closes the file; it stays on disk.
    void close();
    // Closes and deletes the file.
    void remove();

    // What a repaired recording holds.
    struct Contents {
        int sampleRate = 0;
        qint64 samples = 0;
    };
    // Reads the header of a recording left on disk and rewrites its two sizes
    // from the file's length (dropping a trailing half sample). Nothing when
    // the file has no complete header of this format (a process killed
    // before the header was written holds no audio), or is a link, another
    // user's or a file with a second name (never written through).
    static std::optional<Contents> repair(const QString &path);
    // When a recording was started, from its name (its modification time when the name does not say).
    static QDateTime startedAt(const QString &path);

private:
    RecordingJournal(QString path, int sampleRate, qint64 capacity);
    void fail();

    QString m_path;
    QFile m_file;
    int m_sampleRate;
    qint64 m_capacity;
    qint64 m_samples = 0;
    bool m_failed = false;
    bool m_full = false;
    bool m_noRoom = false;
    QString m_failure;
};

} // namespace Tessary
