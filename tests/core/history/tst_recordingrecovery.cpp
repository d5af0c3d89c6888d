/*
 * Tests how recordings left on disk by a run that ended early are found, repaired, transcribed and
 * turned into history entries. A journal, or bytes cut by hand, puts a WAV file in a temporary
 * folder; the recovery then runs with callbacks standing in for the engine, the history and the
 * log, which note each call in a shared structure. The checks compare those notes, the outcome's
 * counts and the files left on disk. One test drives the background recovery instead, with an
 * engine that answers only when a gate opens, to see it step aside for the user.
 */
#include "CoroutineTest.h"
#include "FakeSleep.h"
#include "Gate.h"

#include "audio/WAVEncoder.h"
#include "history/BackgroundRecovery.h"
#include "history/HistoryConstants.h"
#include "history/RecordingJournal.h"
#include "history/RecordingRecovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <vector>

#include <sys/stat.h>

using namespace Tessary;

namespace {

// Samples per second: 3200 of them last a fifth of a second, and 360 * rate makes six minutes.
constexpr int rate = 16000;

// A sine that stays within half of full scale, so nothing clips. It varies from sample to sample,
// so lost or shifted samples change the encoded bytes. The first sample is 0.
std::vector<float> tone(int count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = 0.5f * std::sin(float(i) * 0.05f);
    return samples;
}

// Gives -1 when the path can't be read, which matches no mode.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Does no bounds check: four bytes must exist from the offset on.
quint32 le32(const QByteArray &bytes, int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

// What the callbacks were asked to do, in order. They hold a reference to it, so it has to outlive
// the run.
struct Calls {
    QStringList transcribed;
    QList<HistoryEntry> recorded;
    QStringList logged;
};

// An answer of nullopt plays an engine that fails on the recording; engineReady = false plays one
// that never comes up. The two lead to different fates for the file.
RecordingRecovery::Operations operations(Calls &calls, std::optional<QString> answer, bool engineReady = true)
{
    RecordingRecovery::Operations ops;
    // The captures of a coroutine lambda live in the lambda and not in the coroutine's frame, so
    // the callable must exist until the coroutine has ended.
    ops.waitForEngine = [engineReady]() -> QCoro::Task<bool> { co_return engineReady; };
    ops.transcribe = [&calls, answer](QString path, std::stop_token) -> QCoro::Task<std::optional<QString>> {
        // What the engine would be handed: a readable WAV file whose sizes match its length.
        const QByteArray bytes = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // The header takes 44 bytes. The size at offset 40 counts the data after it, the one at
        // offset 4 everything after the first 8 bytes: a single 16-bit sample makes 46 bytes, with
        // 2 and 38. The length is tested first, which keeps le32 within bounds. A mismatch is only
        // logged here, and the tests look for it in the log.
        if (bytes.size() < 44 || le32(bytes, 40) != quint32(bytes.size() - 44) || le32(bytes, 4) != quint32(bytes.size() - 8))
            calls.logged << "unreadable " + path;
        calls.transcribed << path;
        co_return answer;
    };
    ops.record = [&calls](const HistoryEntry &entry) { calls.recorded << entry; };
    ops.log = [&calls](const QString &line) { calls.logged << line; };
    return ops;
}

} // namespace

// The _data slots give the rows for the test of the same name. Each test has its own folder and
// its own notes, so the order of the tests doesn't matter.
class RecordingRecoveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void journalIsAReadableWavWhileItGrows();
    void cutAtAnyOffsetIsRecoveredOnce_data();
    void cutAtAnyOffsetIsRecoveredOnce();
    void untranscribedRecordingsAreKept_data();
    void untranscribedRecordingsAreKept();
    void aFailureOfTheEngineIsTriedOnceMore();
    void recoveredAfterTheHistorysAgeIsDatedNow();
    void longRecoveryGivesWayToTheUsersDictation();
    void nothingIsReachedThroughALink_data();
    void nothingIsReachedThroughALink();
};

void RecordingRecoveryTest::journalIsAReadableWavWhileItGrows()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("state/recordings");
    auto journal = RecordingJournal::create(folder, rate);
    QVERIFY(journal);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(journal->path()), 0600);

    const std::vector<float> samples = tone(4000);
    QVERIFY(journal->append(std::span(samples).first(1500)));
    // The sizes in the header are brought up to date here, without closing the file; comparing
    // with the encoder's bytes covers header and samples together.
    QVERIFY(journal->sync());
    auto read = [&] {
        QFile file(journal->path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // After a sync the file is exactly what the encoder makes of what was captured.
    QCOMPARE(read(), WAVEncoder::encode(std::span(samples).first(1500), rate));
    QVERIFY(journal->append(std::span(samples).subspan(1500)));
    // No sync before it: closing must itself write the final sizes for all 4000 samples.
    journal->close();
    QCOMPARE(read(), WAVEncoder::encode(samples, rate));
    // On a file that is already whole, repair only reports its length, 4000 samples.
    QCOMPARE(RecordingJournal::repair(journal->path())->samples, qint64(samples.size()));
    journal->remove();
    QVERIFY(RecordingRecovery::pending(folder).isEmpty());

    // A recording stops at its capacity, whole and readable, however much follows.
    auto bounded = RecordingJournal::create(folder, rate, 2500);
    QVERIFY(bounded->append(std::span(samples).first(2000)));
    // Only 500 of these 2000 samples still fit under the capacity of 2500. They are written and
    // the call returns false, so false doesn't mean that nothing was kept.
    QVERIFY(!bounded->append(std::span(samples).subspan(2000)));
    QVERIFY(bounded->isFull());
    // An empty failure tells a full journal from a write error, as append returns false for the
    // full one too.
    QVERIFY(bounded->failure().isEmpty());
    QVERIFY(!bounded->append(samples));
    bounded->close();
    QFile file(bounded->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), WAVEncoder::encode(std::span(samples).first(2500), rate));
}

void RecordingRecoveryTest::cutAtAnyOffsetIsRecoveredOnce_data()
{
    // A process killed after `offset` bytes had reached the file, its header
    // last brought up to date when `synced` samples were in (or never).
    QTest::addColumn<int>("offset");
    // -1 means the header was never updated and still declares no data.
    QTest::addColumn<int>("synced");
    // Audible stands for at least one whole sample in the file, whatever its loudness: the
    // one-sample row holds the tone's first value, 0.
    QTest::addColumn<bool>("audible");
    QTest::newRow("empty file") << 0 << -1 << false;
    QTest::newRow("inside RIFF") << 3 << -1 << false;
    QTest::newRow("inside fmt") << 23 << -1 << false;
    QTest::newRow("inside data size") << 42 << -1 << false;
    QTest::newRow("header only") << 44 << -1 << false;
    QTest::newRow("half a sample") << 45 << -1 << false;
    QTest::newRow("one sample, sizes 0") << 46 << -1 << true;
    // 44 + 6002 + 1 = 6047 bytes: 3001 whole samples and one byte of the next, which must be cut
    // off.
    QTest::newRow("odd offset, sizes 0") << 44 + 2 * 3001 + 1 << -1 << true;
    // The file holds 12000 bytes of samples while its header declares 4000, so trusting the header
    // would lose two thirds of the recording.
    QTest::newRow("sizes behind") << 44 + 2 * 6000 << 2000 << true;
    // The reverse: 2000 bytes of samples are there and 8000 are declared, so the declared size
    // points past the end of the file.
    QTest::newRow("sizes ahead (too large)") << 44 + 2 * 1000 << 4000 << true;
    QTest::newRow("whole, synced") << 44 + 2 * 8000 << 8000 << true;
}

void RecordingRecoveryTest::cutAtAnyOffsetIsRecoveredOnce()
{
    QFETCH(int, offset);
    QFETCH(int, synced);
    QFETCH(bool, audible);
    QTemporaryDir dir;
    const QString folder = dir.filePath("recordings");

    // The recording as the journal writes it (see above), its sizes as last
    // synced, cut where the process died.
    QVERIFY(QDir().mkpath(folder));
    // The start time is taken from the name, and the entry's date is checked against it below.
    const QString path = QDir(folder).filePath("20261215T120000Z-0123456789ab.wav");
    QByteArray bytes = WAVEncoder::encode(tone(8000), rate);
    // Two bytes a sample: 2000 synced samples give 4000 here and 4036 in the RIFF size, while -1
    // gives 0 and 36.
    const quint32 declared = synced < 0 ? 0 : quint32(2 * synced);
    qToLittleEndian(quint32(36 + declared), bytes.data() + 4);
    qToLittleEndian(declared, bytes.data() + 40);
    {
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // left() keeps the first bytes only, so at offsets below 44 even the sizes patched above
        // are partly or wholly missing.
        QCOMPARE(cut.write(bytes.left(offset)), qint64(offset));
    }

    Calls calls;
    const auto outcome =
        TessaryTest::runCoroutine(RecordingRecovery::run(folder, operations(calls, QStringLiteral(" bonjour "))));
    // The repair has to come before the engine sees the file; the callback would have logged sizes
    // that don't match.
    QVERIFY2(!calls.logged.join(' ').contains("unreadable"), qPrintable(calls.logged.join('\n')));
    QCOMPARE(outcome.recovered, audible ? 1 : 0);
    // With less than one whole sample there is nothing to transcribe: the file is deleted without
    // the engine being asked and without an entry.
    QCOMPARE(outcome.removed, audible ? 0 : 1);
    QCOMPARE(calls.transcribed, audible ? QStringList{path} : QStringList());
    QCOMPARE(calls.recorded.size(), audible ? 1 : 0);
    if (audible) {
        const HistoryEntry &entry = calls.recorded.first();
        QCOMPARE(entry.kind, HistoryEntry::Kind::recovered);
        // The answer had a space on either side; both the text and the transcript are kept
        // trimmed.
        QCOMPARE(entry.text, QStringLiteral("bonjour"));
        QCOMPARE(entry.transcript, QStringLiteral("bonjour"));
        // Dated when it was said.
        QCOMPARE(entry.date, QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC));
    }
    // Deleted after: a second launch finds nothing to recover.
    QVERIFY(!QFileInfo::exists(path));
    Calls again;
    // A default outcome has every count at zero: nothing recovered, removed, kept or set aside.
    QCOMPARE(TessaryTest::runCoroutine(RecordingRecovery::run(folder, operations(again, QStringLiteral("bonjour")))),
             RecordingRecovery::Outcome{});
    QVERIFY(again.transcribed.isEmpty() && again.recorded.isEmpty());
}

void RecordingRecoveryTest::untranscribedRecordingsAreKept_data()
{
    // What becomes of a recording that was not transcribed: tried again at
    // the next launch, or set aside in the failed folder (never deleted).
    QTest::addColumn<bool>("engineReady");
    QTest::addColumn<int>("ageDays");
    QTest::addColumn<bool>("setAside");
    // An engine that was ready and still failed sends the recording to the failed folder at once,
    // even when it is only a day old.
    QTest::newRow("engine fails on it, 1 day old") << true << 1 << true;
    QTest::newRow("engine never ready, 6 days old") << false << 6 << false;
    // With no engine to try it, age decides. At 6 days the file stays in place and at 8 days it is
    // set aside, so the limit lies between the two.
    QTest::newRow("engine never ready, 8 days old") << false << 8 << true;
}

void RecordingRecoveryTest::untranscribedRecordingsAreKept()
{
    QFETCH(bool, engineReady);
    QFETCH(int, ageDays);
    QFETCH(bool, setAside);
    QTemporaryDir dir;
    const QString folder = dir.filePath("recordings");
    auto journal = RecordingJournal::create(folder, rate);
    const std::vector<float> samples = tone(3200);
    journal->append(samples);
    journal->close();
    const QString path = journal->path();
    const QString name = QFileInfo(path).fileName();
    const QString failed = RecordingRecovery::failedFolder(folder) + "/" + name;
    // Counted from the start time in the file's own name, so the age is exactly the row's number
    // of days whenever the test runs.
    const QDateTime now = RecordingJournal::startedAt(path).addDays(ageDays);

    Calls calls;
    const auto outcome =
        TessaryTest::runCoroutine(RecordingRecovery::run(folder, operations(calls, std::nullopt, engineReady), now));
    QCOMPARE(outcome.kept, setAside ? 0 : 1);
    QCOMPARE(outcome.setAside, setAside ? 1 : 0);
    QCOMPARE(outcome.removed, 0);
    QVERIFY(calls.recorded.isEmpty());
    // The file is moved, not copied: it is in one folder or the other, never in both.
    QCOMPARE(QFileInfo::exists(path), !setAside);
    QCOMPARE(QFileInfo::exists(failed), setAside);
    if (setAside)
        QCOMPARE(modeOf(RecordingRecovery::failedFolder(folder)), 0700);
    // The log names the file, and says nothing of what it holds.
    QCOMPARE(calls.logged.size(), 1);
    QVERIFY2(calls.logged.first().contains(name), qPrintable(calls.logged.first()));

    QCOMPARE(calls.transcribed.size(), engineReady ? 2 : 0); // set aside after a second try
    // The next launch tries only what was kept in place, and lists what was set aside.
    Calls next;
    // The same moment as before but an engine that answers, so only the place of the file decides
    // what happens now.
    const auto again =
        TessaryTest::runCoroutine(RecordingRecovery::run(folder, operations(next, QStringLiteral("bonjour")), now));
    QCOMPARE(next.transcribed, setAside ? QStringList() : QStringList{path});
    QCOMPARE(again.recovered, setAside ? 0 : 1);
    QCOMPARE(QFileInfo::exists(failed), setAside);
    // A recording set aside is named in the log again at this launch, though it isn't tried. One
    // that is recovered leaves no line with its name.
    QCOMPARE(next.logged.join('\n').contains(name), setAside);
}

void RecordingRecoveryTest::aFailureOfTheEngineIsTriedOnceMore()
{
    // The engine restarted under the first request (another model): the
    // second try, once it answers again, recovers the recording.
    QTemporaryDir dir;
    const QString folder = dir.filePath("recordings");
    auto journal = RecordingJournal::create(folder, rate);
    journal->append(tone(3200));
    journal->close();
    Calls calls;
    RecordingRecovery::Operations ops = operations(calls, QStringLiteral("bonjour"));
    int waits = 0;
    // Replaces the helper's callback to count how often the recovery waits for the engine.
    ops.waitForEngine = [&waits]() -> QCoro::Task<bool> {
        ++waits;
        co_return true;
    };
    // Copied before ops.transcribe is replaced; calling through ops inside the new lambda would
    // make it call itself.
    const auto answered = ops.transcribe;
    ops.transcribe = [&calls, answered](QString path, std::stop_token stop) -> QCoro::Task<std::optional<QString>> {
        // The empty list marks the first request. It notes the path before failing, and the second
        // goes to the saved callback, which notes it again, hence two in all.
        if (calls.transcribed.isEmpty()) {
            calls.transcribed << path;
            co_return std::nullopt;
        }
        co_return co_await answered(path, stop);
    };
    const auto outcome = TessaryTest::runCoroutine(RecordingRecovery::run(folder, ops));
    QCOMPARE(outcome, (RecordingRecovery::Outcome{.recovered = 1}));
    QCOMPARE(calls.transcribed.size(), 2);
    // One wait before each try: the engine may be restarting, so the second request must not go
    // out before it is ready again.
    QCOMPARE(waits, 2);
    QCOMPARE(calls.recorded.size(), 1);
}

void RecordingRecoveryTest::recoveredAfterTheHistorysAgeIsDatedNow()
{
    // Said 100 days ago (by its name), found now: kept in the history with
    // today's date, where the 90 days' limit does not drop it at once.
    QTemporaryDir dir;
    const QString folder = dir.filePath("recordings");
    QVERIFY(QDir().mkpath(folder));
    const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    // The quoted T and Z are literal characters in the format. 100 days before 15 December 2026 is
    // 6 September, so the name starts with 20260906T120000Z.
    const QString path =
        QDir(folder).filePath(now.addDays(-100).toString("yyyyMMdd'T'HHmmss'Z'") + "-0123456789ab.wav");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(WAVEncoder::encode(tone(3200), rate));
    }
    Calls calls;
    const auto outcome =
        TessaryTest::runCoroutine(RecordingRecovery::run(folder, operations(calls, QStringLiteral("bonjour")), now));
    QCOMPARE(outcome.recovered, 1);
    QCOMPARE(calls.recorded.size(), 1);
    // Compare the cut recordings above, whose entries keep the date in their name: only one past
    // the history's age limit takes the current date.
    QCOMPARE(calls.recorded.first().date, now);
}

void RecordingRecoveryTest::longRecoveryGivesWayToTheUsersDictation()
{
    // Six minutes left by a killed run, recovered while the user dictates
    // twice: the user's dictation never queues behind its decode.
    QTemporaryDir dir;
    const QString folder = dir.filePath("recordings");
    auto journal = RecordingJournal::create(folder, rate);
    QVERIFY(journal->append(tone(360 * rate)));
    journal->close();
    const QString path = journal->path();

    // The test's own record of whether the user is dictating, read by the engine callback at each
    // request.
    bool dictating = false;
    QList<bool> calledWhileDictating;
    // Each request's token is kept, so the test can see whether that very request was told to
    // stop.
    QList<std::stop_token> requests;
    QList<HistoryEntry> recorded;
    TessaryTest::Gate decode(false); // the engine's decode of the recording, until opened
    TessaryTest::FakeSleep clock;
    BackgroundRecovery::Services services;
    services.engineReady = []() -> QCoro::Task<bool> { co_return true; };
    services.transcribe = [&](QString file, std::stop_token stop) -> QCoro::Task<std::optional<QString>> {
        calledWhileDictating << dictating;
        requests << stop;
        // The gate is closed, so the request hangs here until it opens or the stop token fires. A
        // false result is the abandoned case.
        if (file != path || !co_await decode.wait(stop))
            co_return std::nullopt; // abandoned: the engine ends a decode whose client left
        co_return QStringLiteral("six minutes");
    };
    services.record = [&](const HistoryEntry &entry) { recorded << entry; };
    services.log = [](const QString &) {};
    services.sleep = clock.function();
    // Declared after everything the services capture by reference, so it is destroyed before any
    // of it.
    BackgroundRecovery recovery(services);
    // Connected before the start, so the signal can't be missed.
    QSignalSpy finished(&recovery, &BackgroundRecovery::finished);
    recovery.start(folder, true);
    QTRY_COMPARE(requests.size(), 1);

    for (int dictation = 1; dictation <= 2; ++dictation) {
        // Set before the recovery is told, and cleared before it is told of the end, so a request
        // sent from within either call is noted with the right state.
        dictating = true;
        recovery.setUserDictating(true);
        // Given way at once: before the user's first request reaches the engine.
        QVERIFY(requests.last().stop_requested());
        // The abandoned request must have left the gate, or two decodes of the same file could be
        // waiting at once.
        QTRY_COMPARE(decode.waiting(), 0);
        dictating = false;
        recovery.setUserDictating(false);
        // The same recording again, once the user's dictation is done with the engine.
        QTRY_COMPARE(requests.size(), dictation + 1);
        QVERIFY(!requests.last().stop_requested());
    }
    // By now the third request is waiting; it is the first one allowed to finish.
    decode.open();
    QTRY_COMPARE(finished.size(), 1);
    // One request at the start and one after each of the two dictations, none of them while the
    // user was dictating.
    QCOMPARE(calledWhileDictating, QList<bool>(3, false));
    // The two abandoned requests don't count as failures of the engine; two real failures would
    // have set the recording aside.
    QCOMPARE(finished.first().first().value<RecordingRecovery::Outcome>(), (RecordingRecovery::Outcome{.recovered = 1}));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().text, QStringLiteral("six minutes"));
    QVERIFY(!QFileInfo::exists(path));
}

void RecordingRecoveryTest::nothingIsReachedThroughALink_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the folder is a link") << "folder";
    QTest::newRow("a recording is a link") << "file";
    QTest::newRow("a recording has a second name") << "hard link";
}

void RecordingRecoveryTest::nothingIsReachedThroughALink()
{
    // A recording of another folder, reached through a link: never
    // transcribed, rewritten or deleted.
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath("ailleurs");
    auto journal = RecordingJournal::create(elsewhere, rate);
    const std::vector<float> samples = tone(3200);
    journal->append(samples);
    journal->sync(); // sizes written, then a half sample that a repair would cut
    // Destroying the journal leaves its file on disk, and nothing holds it open when it is renamed
    // next.
    journal.reset();
    const QString original = QDir(elsewhere).filePath("20261215T120000Z-0123456789ab.wav");
    // The journal picks its own name, so the only WAV file in the folder is looked up and given a
    // fixed one.
    QVERIFY(QDir().rename(QDir(elsewhere).entryInfoList({"*.wav"}).first().absoluteFilePath(), original));
    {
        QFile file(original);
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
    }
    const QByteArray before = [&] {
        QFile file(original);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const QString folder = dir.filePath("recordings");
    // The link bears a proper recording name, so it can't be passed over merely for its name.
    const QByteArray link = QFile::encodeName(folder + "/20261215T120000Z-0123456789ab.wav");
    if (how == "folder") {
        QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(folder).constData()), 0);
    } else {
        QVERIFY(QDir().mkpath(folder));
        // The symbolic link can be told by its type. The hard link is a regular file, and only its
        // count of names, now two, gives it away.
        QCOMPARE(how == "file" ? ::symlink(QFile::encodeName(original).constData(), link.constData())
                               : ::link(QFile::encodeName(original).constData(), link.constData()),
                 0);
    }

    Calls calls;
    TessaryTest::runCoroutine(RecordingRecovery::run(folder, operations(calls, QStringLiteral("bonjour"))));
    QVERIFY(calls.transcribed.isEmpty());
    QVERIFY(calls.recorded.isEmpty());
    QFile file(original);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte for byte, with the trailing x still there: a repair would have cut it, and a deletion
    // would have failed at the open.
    QCOMPARE(file.readAll(), before);
    // The list of pending recordings must leave these out too, not just the run.
    QVERIFY(RecordingRecovery::pending(folder).isEmpty());
    if (how == "folder")
        QVERIFY2(calls.logged.join('\n').contains(QStringLiteral("refusé")), qPrintable(calls.logged.join('\n')));
}

// An application object without a window system is enough, and it gives the event loop that the
// QTRY checks turn while they wait.
QTEST_GUILESS_MAIN(RecordingRecoveryTest)
#include "tst_recordingrecovery.moc"
