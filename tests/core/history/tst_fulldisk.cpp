#include "history/History.h"
#include "history/HistoryConstants.h"
#include "history/RecordingJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Tessary;

namespace {

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// A small file system of this process's own, to fill at will: a 512 KiB
// tmpfs in a user and mount namespace (made before any thread starts, as
// unshare asks), the user's own identity kept inside. Empty where the system
// offers no such namespace.
QByteArray mountSmallDisk()
{
    QByteArray point = QDir::tempPath().toLocal8Bit() + "/tessary-fulldisk-XXXXXX";
    if (!::mkdtemp(point.data()))
        return {};
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeProcFile("/proc/self/setgroups", "deny")
        || !writeProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
        || !writeProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1")
        || ::mount("tessary-test", point.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0700") != 0) {
        ::rmdir(point.constData());
        return {};
    }
    return point;
}

// Fills the disk holding `folder` to its last byte.
bool fill(const QString &folder)
{
    QFile filler(QDir(folder).filePath("filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

// What the standard error receives while an object of this type lives.
class CapturedStandardError {
public:
    CapturedStandardError()
    {
        ::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(m_file.filePath("stderr")).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStandardError() { restore(); }
    QString text()
    {
        restore();
        QFile file(m_file.filePath("stderr"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryDir m_file;
    int m_saved = -1;
};

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A disk with no room left for the history or a dictation's recording.
class FullDiskTest : public QObject {
    Q_OBJECT
public:
    explicit FullDiskTest(QString disk) : m_disk(std::move(disk)) {}

private Q_SLOTS:
    void init()
    {
        if (m_disk.isEmpty())
            QSKIP("no user and mount namespace here for a small file system");
        QDir(m_disk).removeRecursively();
        QVERIFY(QDir(m_disk).exists());
        // The application log lives on the full disk too.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_disk + "/state"));
    }

    void historySaysSoOnceAndLogsEveryFailure()
    {
        const QString state = m_disk + "/state/tessary";
        History history(state, [] { return true; });
        QSignalSpy noRoom(&history, &History::ranOutOfRoom);
        HistoryEntry entry;
        entry.text = entry.transcript = QStringLiteral("bonjour");
        QVERIFY(history.record(entry) > 0);
        QVERIFY(fill(m_disk));

        entry.text = entry.transcript = QString(64 * 1024, QLatin1Char('a'));
        CapturedStandardError errors;
        QCOMPARE(history.record(entry), 0);
        QCOMPARE(history.record(entry), 0);
        QCOMPARE(noRoom.size(), 1);
        // Each failure has its line, in the log when it had room, else on standard error.
        const QString lines = fileText(state + "/tessary.log") + errors.text();
        QCOMPARE(lines.count(QStringLiteral("historique : entrée non gardée")), 2);
        QVERIFY2(!lines.contains(entry.text.left(100)), "an entry's words in the log");
        // What was kept before is still there.
        QCOMPARE(history.latest(10).size(), 1);
    }

    void recordingKeepsWhatReachedTheDisk()
    {
        const QString folder = m_disk + "/state/tessary/recordings";
        auto journal = RecordingJournal::create(folder, 16000);
        QVERIFY(journal);
        std::vector<float> samples(16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * std::sin(float(i) * 0.05f);
        QVERIFY(journal->append(samples) && journal->sync());
        QVERIFY(fill(m_disk));

        bool appended = true;
        for (int second = 0; second < 64 && appended; ++second)
            appended = journal->append(samples) && journal->sync();
        QVERIFY(!appended);
        QVERIFY(journal->failedForRoom());
        QVERIFY(!journal->failure().isEmpty());
        QVERIFY(journal->isClosedToSamples());
        const QString path = journal->path();
        journal.reset();
        // The recording stays, readable, with at least the second that was synced.
        const auto contents = RecordingJournal::repair(path);
        QVERIFY(contents);
        QVERIFY(contents->samples >= 16000);
    }

private:
    QString m_disk;
};

int main(int argc, char **argv)
{
    const QByteArray disk = mountSmallDisk();
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        FullDiskTest test(QString::fromLocal8Bit(disk));
        status = QTest::qExec(&test, argc, argv);
    }
    if (!disk.isEmpty()) {
        ::umount2(disk.constData(), MNT_DETACH);
        ::rmdir(disk.constData());
    }
    return status;
}

#include "tst_fulldisk.moc"
