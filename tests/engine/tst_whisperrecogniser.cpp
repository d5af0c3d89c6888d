// Whisper recognition with real models (the smallest that shows each
// behaviour, prepared by scripts/test in TESSARY_TEST_MODELS): English and
// French speech, the language forced, the user's words as the prompt,
// silence and noise giving nothing, a decode stopped early; and the text
// checks around the decoder (invented phrases, loops).

#include "engine/SpeechGate.h"
#include "engine/WhisperLibrary.h"
#include "engine/WhisperRecogniser.h"
#include "engine/Wav.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <random>

using namespace Tessary::Engine;

namespace {

// A path prefix, not a folder: tests append the clip's number and extension, as in "0870.wav".
const QString librivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-");

// Gives the clip at the recogniser's own rate, whatever the file's. A file that cannot be opened
// gives empty audio, which callers have to check for if they want a clear failure; a malformed one
// throws WavError from parseWav.
Audio readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return resample(parseWav(std::vector<uint8_t>(bytes.begin(), bytes.end())), WhisperRecogniser::rate);
}

// `text` spoken by espeak-ng with `voice` at `rate` words a minute.
Audio spoken(const QString &text, const QString &voice, int rate = 150)
{
    // The folder and the WAV in it are deleted when this function returns. That is fine because
    // readWav has copied the samples into memory by then.
    QTemporaryDir folder;
    const QString path = folder.filePath("speech.wav");
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", voice, "-s", QString::number(rate), "-w", path, text});
    // waitForFinished is also false when the program could not be started, so a machine without
    // espeak-ng gets empty audio here, like a timeout or a failed run.
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
        return {};
    return readWav(path);
}

// The vector's samples are value-initialised, hence exact zeros. The other generators start from
// this buffer and write over it.
Audio silence(double seconds) { return {WhisperRecogniser::rate, std::vector<int16_t>(size_t(seconds * WhisperRecogniser::rate))}; }

// Faint pink noise (Voss–McCartney: the sum of octave-spaced random holds).
Audio pinkNoise(double seconds, double level)
{
    Audio audio = silence(seconds);
    // A fixed seed, so each run decodes the same noise and a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1, 1);
    double octaves[8] = {};
    for (size_t n = 0; n < audio.samples.size(); ++n) {
        // Octave k draws a new value every 2^k samples and holds it in between: k = 0 changes at
        // each sample, k = 7 every 128. At n = 4, octaves 0, 1 and 2 change. At n = 0 all eight
        // are drawn, so the initial zeros are never heard.
        for (int k = 0; k < 8; ++k)
            if (n % (size_t(1) << k) == 0)
                octaves[k] = uniform(random);
        double sum = 0;
        for (const double value : octaves)
            sum += value;
        // The mean of eight values stays within -1 to 1, so the peak cannot pass level × 32767,
        // about 655 for a level of 0.02. A level above 1 could overflow the 16-bit sample.
        audio.samples[n] = int16_t(std::lround(sum / 8 * level * 32767));
    }
    return audio;
}

// A cough's sound: a loud burst of low, unvoiced noise, shaped to rise at
// once and die away, between two seconds of quiet.
Audio cough()
{
    // One second of quiet, 0.35 s of burst, one second of quiet. The three figures belong
    // together: a longer burst needs a longer buffer, or the quiet after it shrinks.
    Audio audio = silence(2.35);
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0, 1);
    const size_t begin = WhisperRecogniser::rate, length = size_t(0.35 * WhisperRecogniser::rate);
    double walk = 0;
    for (size_t n = 0; n < length; ++n) {
        // A leaky sum of white noise: each step keeps 98 % of the last value, which favours low
        // frequencies and stops the walk drifting off. Its spread settles near 5, since 1 / √(1 -
        // 0.98²) ≈ 5.
        walk = 0.98 * walk + normal(random);
        // Climbs in a straight line over 300 samples while decaying by a factor e every 0.12 s; at
        // the end of the burst, 0.35 s in, about 5 % is left.
        const double envelope = std::min(1.0, double(n) / 300) * std::exp(-double(n) / (0.12 * WhisperRecogniser::rate));
        // With a spread near 5, a factor of 2500 puts ordinary values around 12500, but rare peaks
        // go past 32767. The clamp is needed because converting an out-of-range double to int16_t
        // is undefined.
        audio.samples[begin + n] = int16_t(std::clamp(walk * envelope * 2500, -32767.0, 32767.0));
    }
    return audio;
}

// Takes the hints before the stop check, the reverse of transcribe, so that tests without a stop
// check can leave it out. Exceptions from transcribe pass through, which stopEndsTheDecode relies
// on.
QString decoded(WhisperRecogniser &recogniser, const Audio &audio, DecodeHints hints = {}, StopCheck stop = nullptr)
{
    return QString::fromStdString(recogniser.transcribe(audio, stop, hints));
}

} // namespace

class WhisperRecogniserTest : public QObject {
    Q_OBJECT

    // Loaded once each: a test asks for the one it needs.
    std::unique_ptr<WhisperRecogniser> tiny, small;

    // Loads a model on first request and keeps it for the tests that follow; the fixture owns it,
    // so callers must not delete the pointer. Returns null when the folder variable is unset or
    // the file is absent, and leaves the slot empty, so a later call looks again. `name` must be
    // "tiny" or "small": whatever is not "tiny" uses the slot of `small`.
    WhisperRecogniser *model(const char *name)
    {
        std::unique_ptr<WhisperRecogniser> &slot = QByteArray(name) == "tiny" ? tiny : small;
        if (!slot) {
            const QString folder = QString::fromLocal8Bit(qgetenv("TESSARY_TEST_MODELS"));
            const QString path = folder + "/ggml-" + name + "-q8_0.bin";
            if (folder.isEmpty() || !QFile::exists(path))
                return nullptr;
            Configuration::Whisper configuration;
            configuration.model = path.toStdString();
            // Two threads: the suite runs many tests at once.
            configuration.threads = 2;
            slot = std::make_unique<WhisperRecogniser>(configuration, "en");
            slot->load();
        }
        return slot.get();
    }

// A macro because QFAIL returns from the function it is written in: inside a helper it would end
// only the helper, and the test would go on with a null pointer. `name` must be a string literal,
// as it is joined to the message at compile time, and `variable` is declared in the test's own
// scope.
#define NEED_MODEL(name, variable)                                                                      \
    WhisperRecogniser *variable = model(name);                                                          \
    if (!variable)                                                                                      \
        QFAIL("no ggml-" name "-q8_0.bin in TESSARY_TEST_MODELS: run the tests through scripts/test, " \
              "which prepares it");

private Q_SLOTS:
    // Qt Test runs this before the first test, so the library's folder is set before a model is
    // loaded.
    void initTestCase() { WhisperLibrary::useFolder(qEnvironmentVariable("TESSARY_BUILD_DIR").toStdString() + "/engine"); }

    void modelDescribesItself()
    {
        NEED_MODEL("tiny", recogniser);
        QCOMPARE(recogniser->modelName(), std::string("tiny"));
        const std::vector<std::string> languages = recogniser->languages();
        QVERIFY(languages.size() >= 99);
        QCOMPARE(languages.front(), std::string("en"));
        QVERIFY(std::find(languages.begin(), languages.end(), "fr") != languages.end());
    }

    // A row names either a recording in `file`, or a `sentence` and the `voice` to speak it with;
    // an empty `file` selects speech synthesis. `expected` holds fragments rather than the whole
    // text, so differences in punctuation or in the other words do not fail the test.
    void recognisesSpeech_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("recorded English") << "tiny" << "en" << librivox + "0870.wav" << QString() << QString()
                                          << QStringList{"Mr. John Dashwood", "prudently in his power"};
        QTest::newRow("French, spoken by espeak-ng")
            << "small" << "fr" << QString() << "Le rendez-vous avec le client est prévu demain matin." << "fr+klatt3"
            << QStringList{"rendez-vous avec le client", "demain matin"};
        // Forced to English, French speech comes out in English.
        QTest::newRow("French forced to English")
            << "small" << "en" << QString() << "Le rendez-vous avec le client est prévu demain matin." << "fr+klatt3"
            << QStringList{"client", "tomorrow morning"};
    }
    void recognisesSpeech()
    {
        QFETCH(QString, model);
        QFETCH(QString, language);
        QFETCH(QString, file);
        QFETCH(QString, sentence);
        QFETCH(QString, voice);
        QFETCH(QStringList, expected);
        // `this->` is required: the QString fetched above is also called `model` and hides the
        // method. NEED_MODEL cannot serve here, since the name is known only at run time.
        WhisperRecogniser *recogniser = this->model(model.toLatin1().constData());
        if (!recogniser)
            QFAIL(qPrintable("no " + model + " model in TESSARY_TEST_MODELS: run the tests through scripts/test"));
        // Spoken at 120 words a minute, slower than the helper's default of 150. The check below
        // catches a missing recording and a failed espeak-ng alike, before the decoder sees empty
        // audio.
        const Audio audio = file.isEmpty() ? spoken(sentence, voice, 120) : readWav(file);
        QVERIFY(!audio.samples.empty());
        const QString text = decoded(*recogniser, audio, {language.toStdString(), {}, false});
        for (const QString &part : expected)
            QVERIFY2(text.contains(part, Qt::CaseInsensitive), qPrintable("\"" + part + "\" not in: " + text));
    }

    // The user's words, as the prompt, spell a name the model does not know.
    void promptSpellsTheUsersWords()
    {
        NEED_MODEL("tiny", recogniser);
        const Audio audio = spoken("Please send the contract to Szczepanski and Nguyen before Friday.", "en-us");
        const QString plain = decoded(*recogniser, audio, {"en", {}, false});
        const QString primed = decoded(*recogniser, audio, {"en", "Szczepanski, Nguyen", false});
        // The control: if the model already spelt the name unaided, the primed decode would prove
        // nothing about the prompt. Only "Nguyen" is checked; the other name may come out in
        // another spelling.
        QVERIFY2(!plain.contains("Nguyen"), qPrintable(plain));
        QVERIFY2(primed.contains("Nguyen"), qPrintable(primed));
    }

    void noSpeechGivesNoWords_data()
    {
        QTest::addColumn<Audio>("audio");
        QTest::newRow("8 s of digital silence") << silence(8);
        QTest::newRow("faint pink noise") << pinkNoise(8, 0.02);
        QTest::newRow("a cough") << cough();
    }
    void noSpeechGivesNoWords()
    {
        QFETCH(Audio, audio);
        NEED_MODEL("tiny", recogniser);
        // Each sound is decoded with both languages forced, and the result must be empty, not
        // merely short. A null QString equals an empty one, so the comparison holds.
        for (const char *language : {"fr", "en"})
            QCOMPARE(decoded(*recogniser, audio, {language, {}, false}), QString());
        // The gate is also asked directly, so a gate that lets the sound through fails the test
        // even if the decoded text is empty.
        QVERIFY(!SpeechGate().speech(audio.samples, audio.sampleRate));
    }

    void gateKeepsSpeech()
    {
        const Audio audio = readWav(librivox + "0930.wav");
        // The span's bounds are sample indexes into the clip, not seconds. No model is needed for
        // this test.
        const std::optional<SpeechSpan> span = SpeechGate().speech(audio.samples, audio.sampleRate);
        QVERIFY(span);
        // The clip is speech from its first tenth of a second to its last.
        QVERIFY(span->begin < size_t(0.2 * audio.sampleRate));
        // The subtraction is unsigned, so the clip must last longer than 0.2 s; on a shorter one
        // it would wrap to a huge number and the check would fail.
        QVERIFY(span->end > audio.samples.size() - size_t(0.2 * audio.sampleRate));
    }

    // A decode asked to stop ends early (a preview giving way, a client gone).
    void stopEndsTheDecode()
    {
        NEED_MODEL("tiny", recogniser);
        Audio audio = readWav(librivox + "0870.wav");
        // Static, so the lambda can count without capturing it; the reset below is needed because
        // a static keeps its value if the test function runs again in the same process.
        static std::atomic<int> asked;
        asked = 0;
        const StopCheck stopAtOnce = [] {
            ++asked;
            return true;
        };
        QVERIFY_THROWS_EXCEPTION(RecogniserStopped, decoded(*recogniser, audio, {"en", {}, false}, stopAtOnce));
        // Shows that the decode did consult the check, and was not ended by something else.
        QVERIFY(asked > 0);
        // And the model decodes the next request as usual.
        QVERIFY(decoded(*recogniser, audio, {"en", {}, false}).contains("Dashwood"));
    }

    // Pairs texts that must vanish with texts that must survive. "Merci d'avoir regardé." goes
    // when it is the whole text but stays inside a longer sentence, and "Merci." alone stays
    // because people do say it. Where descriptions are cut from around words, the spaces they
    // leave at the ends go too.
    void inventedTextIsDropped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("Amara") << "Sous-titres réalisés par la communauté d'Amara.org" << "";
        QTest::newRow("Amara, typographic apostrophe") << " Sous-titres réalisés par la communauté d’Amara.org " << "";
        QTest::newRow("watching") << "Thank you for watching!" << "";
        QTest::newRow("regardé") << "Merci d'avoir regardé." << "";
        QTest::newRow("a sound description alone") << "[Musique]" << "";
        QTest::newRow("descriptions around words") << "(tousse) Bonjour à tous *cough*" << "Bonjour à tous";
        QTest::newRow("a short word a person says") << "Merci." << "Merci.";
        QTest::newRow("a phrase within a sentence") << "Je dis merci d'avoir regardé le devis." << "Je dis merci d'avoir regardé le devis.";
    }
    void inventedTextIsDropped()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(QString::fromStdString(withoutInventedText(text.toStdString())), kept);
    }

    // What counts as a loop depends on length as well as repetition. Two copies of a long sentence
    // collapse to one, while "très bien" twice and "non" three times are ordinary speech and stay;
    // six copies of one word collapse. The rows do not pin the exact thresholds, so a change
    // between these cases passes unnoticed.
    void loopsAreKeptOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("a sentence thrice") << "He was here. He was here. He was here. Then he left."
                                           << "He was here. Then he left.";
        QTest::newRow("a long sentence twice")
            << "He was not an ill-disposed young man. He was not an ill-disposed young man."
            << "He was not an ill-disposed young man.";
        QTest::newRow("a short phrase twice") << "Très bien, très bien, on fait comme ça."
                                              << "Très bien, très bien, on fait comme ça.";
        QTest::newRow("non, non, non") << "Non, non, non, je ne viendrai pas." << "Non, non, non, je ne viendrai pas.";
        QTest::newRow("one word six times") << "-et-je -et-je -et-je -et-je -et-je -et-je" << "-et-je";
        QTest::newRow("plain dictation") << "Rappelle-moi d'appeler Dupont vendredi pour le devis."
                                         << "Rappelle-moi d'appeler Dupont vendredi pour le devis.";
    }
    void loopsAreKeptOnce()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(QString::fromStdString(withoutLoops(text.toStdString())), kept);
    }
};

// Makes Audio known to Qt's meta-type system, as the data column of noSpeechGivesNoWords uses it.
// The macro belongs at global scope, with the type's full name.
Q_DECLARE_METATYPE(Tessary::Engine::Audio)

QTEST_GUILESS_MAIN(WhisperRecogniserTest)
#include "tst_whisperrecogniser.moc"
