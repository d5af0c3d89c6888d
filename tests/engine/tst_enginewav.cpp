// The engine's WAV reader on the layouts other writers produce, and the
// resampler's output length and rate.

#include "engine/Wav.h"

#include <QTest>

#include <cmath>

using namespace Tessary::Engine;

namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first, as RIFF numbers are stored: 44100 (0xAC44) goes out as 44 AC 00 00.
void put32(Bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes &out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Reads exactly four bytes, so `name` must hold that many, its terminating NUL included.
void tag(Bytes &out, const char *name)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(name[i]));
}

// A WAV image: "fmt " (plain or extensible), optional extra chunk before the
// data, data with a possibly false length.
Bytes image(bool extensible, bool oddChunk, std::optional<uint32_t> claimedDataBytes, std::vector<int16_t> samples)
{
    Bytes out;
    tag(out, "RIFF");
    put32(out, 0); // left at 0, as streaming writers do
    tag(out, "WAVE");
    tag(out, "fmt ");
    // The extensible format chunk is the plain 16 bytes, a 2-byte extension length and the 22
    // bytes it announces: 16 + 2 + 22 = 40. Changing the fields below means changing this size
    // too.
    put32(out, extensible ? 40 : 16);
    put16(out, extensible ? 0xFFFE : 1);
    put16(out, 1);
    put32(out, 22050);
    // Bytes per second: 22050 frames of one 2-byte sample.
    put32(out, 44100);
    put16(out, 2);
    put16(out, 16);
    if (extensible) {
        put16(out, 22);
        put16(out, 16);
        put32(out, 4);
        for (uint8_t b : {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71})
            out.push_back(b);
    }
    if (oddChunk) {
        tag(out, "LIST");
        // The declared size is 3, but chunks start at even offsets, so four bytes follow. The
        // fourth is the literal's NUL. A reader that moves on by 3 instead of 4 would look for the
        // next tag one byte early and miss "data".
        put32(out, 3);
        tag(out, "abc"); // 3 bytes and the pad byte
    }
    tag(out, "data");
    // Six samples give 12 when nothing is claimed. A claim of 1000 runs past the end of the image,
    // and the reader is still expected to return the six samples present.
    put32(out, claimedDataBytes.value_or(uint32_t(samples.size() * 2)));
    for (int16_t s : samples)
        put16(out, uint16_t(s));
    return out;
}

} // namespace

class TestEngineWav : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsLayouts_data()
    {
        QTest::addColumn<bool>("extensible");
        QTest::addColumn<bool>("oddChunk");
        // 64 bits wide, so that -1 stays distinct from the claim 0xFFFFFFFF.
        QTest::addColumn<qint64>("claimed"); // -1: the true length
        QTest::newRow("plain") << false << false << qint64(-1);
        QTest::newRow("extensible") << true << false << qint64(-1);
        QTest::newRow("odd-sized chunk before data") << false << true << qint64(-1);
        QTest::newRow("data length unknown") << false << false << qint64(0xFFFFFFFF);
        QTest::newRow("data length too long") << true << true << qint64(1000);
    }
    void readsLayouts()
    {
        QFETCH(bool, extensible);
        QFETCH(bool, oddChunk);
        QFETCH(qint64, claimed);
        // Both ends of the 16-bit range and both signs, so a slip in byte order or sign extension
        // shows.
        const std::vector<int16_t> samples{0, 1, -1, 32767, -32768, 1234};
        const Audio audio = parseWav(image(extensible, oddChunk,
                                           claimed < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(claimed)),
                                           samples));
        QCOMPARE(audio.sampleRate, 22050);
        QVERIFY(audio.samples == samples);
    }

    void roundTrip()
    {
        const Audio audio{48000, {5, -5, 300}};
        const Bytes bytes = encodeWav(audio);
        // 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk header make 44;
        // three samples add 6.
        QCOMPARE(bytes.size(), size_t(44 + 6));
        const Audio back = parseWav(bytes);
        QCOMPARE(back.sampleRate, 48000);
        QVERIFY(back.samples == audio.samples);
    }

    // Each row either cuts the encoded file or overwrites part of it; `offset` and `value` count
    // only when `keep` is -1. Offsets follow the 44-byte header: format tag at 20, channels at 22,
    // rate at 24, bits per sample at 34. Keeping 30 bytes ends inside the format chunk, keeping 36
    // ends just after it.
    void refuses_data()
    {
        QTest::addColumn<int>("keep"); // bytes kept, -1: all
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("header only") << 12 << 0 << 0;
        QTest::newRow("not RIFF") << -1 << 0 << int('X');
        QTest::newRow("format cut") << 30 << 0 << 0;
        QTest::newRow("no data chunk") << 36 << 0 << 0;
        QTest::newRow("rate zero") << -1 << 24 << 0;
        QTest::newRow("two channels") << -1 << 22 << 2;
        QTest::newRow("24-bit") << -1 << 34 << 24;
        QTest::newRow("A-law") << -1 << 20 << 6;
    }
    void refuses()
    {
        QFETCH(int, keep);
        QFETCH(int, offset);
        QFETCH(int, value);
        Bytes bytes = encodeWav({16000, {1, 2, 3}});
        // The rate needs all four bytes cleared: 16000 is 0x3E80, and zeroing its first byte alone
        // would leave 0x3E00, a valid 15872.
        if (keep >= 0)
            bytes.resize(size_t(keep));
        else if (offset == 24)
            std::fill(bytes.begin() + 24, bytes.begin() + 28, 0);
        else
            bytes[size_t(offset)] = uint8_t(value);
        QVERIFY_THROWS_EXCEPTION(WavError, parseWav(bytes));
    }

    void resamples_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("48k to 16k") << 48000 << 16000;
        QTest::newRow("44.1k to 16k") << 44100 << 16000;
        QTest::newRow("8k to 16k") << 8000 << 16000;
    }
    // Length follows the ratio and a 440 Hz tone keeps its pitch.
    void resamples()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        // One second of sound, as many samples as the rate, so the output should hold about `to`
        // samples.
        Audio tone{from, std::vector<int16_t>(size_t(from))};
        for (size_t i = 0; i < tone.samples.size(); ++i)
            tone.samples[i] = int16_t(10000 * std::sin(2 * M_PI * 440 * double(i) / from));
        const Audio out = resample(tone, to);
        QCOMPARE(out.sampleRate, to);
        QVERIFY(std::abs(int(out.samples.size()) - to) <= 2);
        int crossings = 0;
        // Counts sign changes over the middle 80 % only, keeping the clip's ends out of the
        // measure. At 16000 that is samples 1600 to 14400.
        for (size_t i = size_t(to / 10); i + 1 < size_t(to * 9 / 10); ++i)
            crossings += (out.samples[i] < 0) != (out.samples[i + 1] < 0);
        // A sine crosses zero twice a cycle: 2 × 440 × 0.8 s = 704. Four crossings of tolerance
        // allow a pitch error of about 2.5 Hz.
        QVERIFY2(std::abs(crossings - 2 * 440 * 8 / 10) <= 4, qPrintable(QString::number(crossings)));
    }
};

QTEST_GUILESS_MAIN(TestEngineWav)
#include "tst_enginewav.moc"
