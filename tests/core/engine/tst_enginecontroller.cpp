/*
 * Checks how an EngineController turns probe answers, server events and a look for a tool into the
 * readiness, language, model and failure it exposes. Each test queues its probe answers, builds a
 * controller around callbacks that take from that queue, then runs checkTranscription() or
 * refresh() to the end and compares the state with the signals counted by QSignalSpy. The
 * callbacks keep pointers or references to the test's locals, so the queue has to be declared
 * before the controller and outlive it. Signal counts matter as much as values here: a repeated
 * answer must not notify twice.
 */
#include "CoroutineTest.h"
#include "Gate.h"

#include "engine/EngineController.h"
#include "engine/TranscriptionConstants.h"

#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <stdexcept>

using namespace Tessary;

namespace {

// Probes answering from a queue; each answer may wait for its own gate.
struct Probes {
    // One entry is used up per probe, and a null gate means the answer comes without suspending. A
    // test has to queue at least as many entries as the checks it runs, since probe() takes the
    // front without testing for an empty queue.
    std::deque<std::pair<TessaryTest::Gate *, int>> answers; // 0 false, 1 true, 2 throws
    int probes = 0;
    bool claude = true;
    int claudeLooks = 0;

    QCoro::Task<bool> probe()
    {
        ++probes;
        // The pair is copied because pop_front destroys the entry. Popping before the wait lets a
        // second probe, started while this one is held at its gate, take the next answer instead
        // of the same one.
        auto [gate, answer] = answers.front();
        answers.pop_front();
        if (gate)
            co_await gate->wait();
        // Thrown after the gate, so a failure can be delayed like an ordinary answer; it leaves
        // through the task and reaches the controller when it awaits the probe.
        if (answer == 2)
            throw std::runtime_error("connection refused");
        co_return answer == 1;
    }

    // Both callbacks capture this, so the Probes object must stay in place and outlive the
    // controller. The tests declare probes before engine, which destroys the engine first.
    std::unique_ptr<EngineController> make()
    {
        return std::make_unique<EngineController>([this] { return probe(); },
                                                  [this] {
                                                      ++claudeLooks;
                                                      return claude;
                                                  });
    }
};

} // namespace

class TestEngineController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsNotReadyWithTheToolLookedUp_data()
    {
        QTest::addColumn<bool>("claude");
        QTest::newRow("tool present") << true;
        QTest::newRow("tool missing") << false;
    }
    void startsNotReadyWithTheToolLookedUp()
    {
        QFETCH(bool, claude);
        Probes probes;
        probes.claude = claude;
        auto engine = probes.make();
        QCOMPARE(engine->isReady(), false);
        QCOMPARE(engine->failure(), std::optional<QString>());
        QCOMPARE(engine->claudeInstalled(), claude);
        // Construction looks for the tool once and asks the engine nothing, which is why the
        // answer queue can stay empty in this test.
        QCOMPARE(probes.claudeLooks, 1);
        QCOMPARE(probes.probes, 0);
        // Read by name through the meta-object, as a binding would. An absent failure reads as an
        // empty string there, so hasFailure is what tells it from a message.
        QCOMPARE(engine->property("failure").toString(), QString());
        QCOMPARE(engine->property("hasFailure").toBool(), false);
    }

    // What the engine's health answer says besides readiness: the language
    // it understands (kept when a later probe gets no answer) and a failure
    // it reports, which becomes the failure message once.
    void healthCarriesLanguageAndFailure()
    {
        // One answer per check, in order. An empty language is what marks the third as no answer,
        // while the first is a real answer from an engine that is not ready yet.
        std::deque<EngineHealth> answers{
            {false, QStringLiteral("en"), std::nullopt, {}, {}, {}},
            {true, QStringLiteral("en"), std::nullopt, {}, {}, {}},
            {false, QString(), std::nullopt, {}, {}, {}}, // no answer
            {false, QStringLiteral("fr"), QStringLiteral("configuration: engine.json: cannot run whisper-cli"), {}, {}, {}},
            {false, QStringLiteral("fr"), QStringLiteral("configuration: engine.json: cannot run whisper-cli"), {}, {}, {}},
        };
        // Naming HealthProbe picks the constructor whose probe returns a whole EngineHealth, where
        // Probes::make() passes one that returns a bool. The lambda refers to the local queue, so
        // the queue is declared above the engine.
        EngineController engine(EngineController::HealthProbe([&]() -> QCoro::Task<EngineHealth> {
                                    const EngineHealth answer = answers.front();
                                    answers.pop_front();
                                    co_return answer;
                                }),
                                [] { return true; });
        QSignalSpy language(&engine, &EngineController::languageChanged);
        QSignalSpy reported(&engine, &EngineController::engineReportedFailure);
        QCOMPARE(engine.languageName(), QString());
        QVERIFY(!engine.understandsFrench());

        // The language is taken from an answer even when that answer says not ready.
        QVERIFY(!TessaryTest::runCoroutine(engine.checkTranscription()));
        QCOMPARE(engine.language(), QStringLiteral("en"));
        QCOMPARE(engine.languageName(), QStringLiteral("anglais"));
        QVERIFY(TessaryTest::runCoroutine(engine.checkTranscription()));
        QVERIFY(!TessaryTest::runCoroutine(engine.checkTranscription()));
        QCOMPARE(engine.language(), QStringLiteral("en"));
        // Three checks give one signal: the first moves the language from empty to "en", the
        // second repeats it and the third brings none.
        QCOMPARE(language.size(), 1);
        QVERIFY(!engine.hasFailure());

        TessaryTest::runCoroutine(engine.checkTranscription());
        // The user reads what failed, the log gets the engine's reason.
        QCOMPARE(engine.failureText(),
                 TranscriptionConstants::engineFailedMessage(QStringLiteral("configuration: engine.json: cannot run whisper-cli")));
        QVERIFY(engine.understandsFrench());
        TessaryTest::runCoroutine(engine.checkTranscription());
        // Two checks in a row brought the same failure, and only the first was reported.
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.first().first().toString(), QStringLiteral("configuration: engine.json: cannot run whisper-cli"));
        // A relaunch clears it, as any failure.
        engine.serverStarted();
        QVERIFY(!engine.hasFailure());
    }

    // The model the engine runs follows its answers: a restart on another
    // model or on the built-in recogniser changes it; no answer keeps it.
    void modelFollowsTheEngine()
    {
        std::deque<EngineHealth> answers{
            {true, "fr", std::nullopt, "whisper", "small", {"fr", "en"}},
            {false, QString(), std::nullopt, {}, {}, {}}, // no answer while it restarts
            {true, "fr", std::nullopt, "whisper", "base", {"fr", "en"}},
            {true, "en", std::nullopt, "pocketsphinx", QString(), {}},
        };
        EngineController engine(EngineController::HealthProbe([&]() -> QCoro::Task<EngineHealth> {
                                    const EngineHealth answer = answers.front();
                                    answers.pop_front();
                                    co_return answer;
                                }),
                                [] { return true; });
        QSignalSpy changed(&engine, &EngineController::recogniserChanged);
        QStringList models;
        // The loop runs exactly as many checks as there are queued answers, and notes the model
        // after each, so the list shows what was kept as well as what changed.
        for (int i = 0; i < 4; ++i) {
            TessaryTest::runCoroutine(engine.checkTranscription());
            models << engine.backend() + u' ' + engine.modelName();
        }
        QCOMPARE(models, (QStringList{"whisper small", "whisper small", "whisper base", "pocketsphinx "}));
        // Four answers but three signals: small, base and pocketsphinx each change the recogniser,
        // and the unanswered check between the first two changes nothing.
        QCOMPARE(changed.size(), 3);
    }

    void languageNames_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << "en" << "anglais" << false;
        QTest::newRow("fr") << "fr" << "français" << true;
        // A region suffix is ignored whether it follows a hyphen, as here, or an underscore, as in
        // the next row.
        QTest::newRow("fr-CA") << "fr-CA" << "français" << true;
        QTest::newRow("pt_BR") << "pt_BR" << "portugais" << false;
        // An engine for several languages counts as understanding French, though its name is not
        // "français".
        QTest::newRow("several") << "multi" << "plusieurs langues" << true;
        // A code without a French name is shown as it stands rather than left blank.
        QTest::newRow("unknown code") << "tlh" << "tlh" << false;
        QTest::newRow("none") << "" << "" << false;
    }
    void languageNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(bool, french);
        QCOMPARE(TranscriptionConstants::languageName(code), name);
        QCOMPARE(TranscriptionConstants::isFrench(code), french);
    }

    void failureNotifiesOnlyOnChange()
    {
        Probes probes;
        auto engine = probes.make();
        QSignalSpy failure(engine.get(), &EngineController::failureChanged);
        QSignalSpy ready(engine.get(), &EngineController::isReadyChanged);

        engine->serverStarted(); // nothing to clear
        QCOMPARE(failure.size(), 0);
        engine->serverFailed(QStringLiteral("x"));
        engine->serverFailed(QStringLiteral("x"));
        // The second identical message is swallowed. From here "y" brings the count to 2 and the
        // clearing by serverStarted() brings it to 3.
        QCOMPARE(failure.size(), 1);
        engine->serverFailed(QStringLiteral("y"));
        QCOMPARE(failure.size(), 2);
        QCOMPARE(engine->failure(), std::optional<QString>(QStringLiteral("y")));
        QCOMPARE(engine->property("failure").toString(), QStringLiteral("y"));
        QCOMPARE(engine->property("hasFailure").toBool(), true);
        engine->serverStarted();
        QCOMPARE(failure.size(), 3);
        QCOMPARE(engine->failure(), std::optional<QString>());
        QCOMPARE(ready.size(), 0); // readiness is only what the probe says
    }

    void readinessIsTheLatestProbe()
    {
        Probes probes;
        // Five answers for the five checks below: yes, yes, no, yes, then a throw.
        probes.answers = {{nullptr, 1}, {nullptr, 1}, {nullptr, 0}, {nullptr, 1}, {nullptr, 2}};
        auto engine = probes.make();
        QSignalSpy ready(engine.get(), &EngineController::isReadyChanged);
        engine->serverFailed(QStringLiteral("x"));

        QCOMPARE(TessaryTest::runCoroutine(engine->checkTranscription()), true);
        QCOMPARE(TessaryTest::runCoroutine(engine->checkTranscription()), true);
        // Only the first yes changed readiness, from the initial false; the second repeated it.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(engine->failure(), std::optional<QString>(QStringLiteral("x"))); // a probe leaves the failure alone
        QCOMPARE(TessaryTest::runCoroutine(engine->checkTranscription()), false); // false after true
        QCOMPARE(engine->isReady(), false);
        QCOMPARE(ready.size(), 2);
        QCOMPARE(TessaryTest::runCoroutine(engine->checkTranscription()), true);
        QCOMPARE(TessaryTest::runCoroutine(engine->checkTranscription()), false); // a failing probe is a no
        QCOMPARE(engine->isReady(), false);
        // The four changes are true, false, true and false. The last comes from the throwing
        // probe, which checkTranscription() turns into a plain false instead of letting the
        // exception out.
        QCOMPARE(ready.size(), 4);
    }

    void refreshLooksForTheToolAgain()
    {
        Probes probes;
        probes.claude = false;
        probes.answers = {{nullptr, 1}, {nullptr, 1}};
        auto engine = probes.make();
        QSignalSpy installed(engine.get(), &EngineController::claudeInstalledChanged);

        // The controller looked during make() and holds false; changing the flag has no effect
        // until refresh() looks again.
        probes.claude = true; // installed while the application runs
        TessaryTest::runCoroutine(engine->refresh());
        QCOMPARE(engine->isReady(), true);
        QCOMPARE(engine->claudeInstalled(), true);
        QCOMPARE(installed.size(), 1);
        TessaryTest::runCoroutine(engine->refresh());
        QCOMPARE(installed.size(), 1);
        QCOMPARE(probes.probes, 2);
        // One look at construction and one per refresh. The second refresh finds the same result,
        // so it looks without signalling.
        QCOMPARE(probes.claudeLooks, 3);
    }

    void laterCompletionWins()
    {
        Probes probes;
        TessaryTest::Gate first(false), second(false);
        probes.answers = {{&first, 1}, {&second, 0}};
        auto engine = probes.make();
        // Both checks are started before either gate opens, so a takes the first answer and b the
        // second, and the two are under way together.
        auto a = engine->checkTranscription();
        auto b = engine->checkTranscription();
        second.open();
        QCOMPARE(TessaryTest::runCoroutine(std::move(b)), false);
        first.open();
        QCOMPARE(TessaryTest::runCoroutine(std::move(a)), true);
        // The older check finished last, and its true replaces the false that b had left.
        // Readiness follows the order of completion, not the order of the calls.
        QCOMPARE(engine->isReady(), true);
    }
};

// Runs the tests under a QCoreApplication, so they need no display. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEngineController)
#include "tst_enginecontroller.moc"
