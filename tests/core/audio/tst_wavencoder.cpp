/*
 * Pins down the WAV bytes made from float samples: how each value becomes a 16-bit integer, the
 * 44-byte header, and the output for no samples. Fields are read back at fixed offsets, so a
 * shifted layout fails as surely as a wrong value.
 */
#include "audio/WAVEncoder.h"

#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <vector>

using namespace Tessary;

namespace {

// These readers check no bounds: the offset plus the width must lie inside the array, hence the
// size checks before them in the tests.
quint32 u32(const QByteArray &data, int at) { return qFromLittleEndian<quint32>(data.constData() + at); }
quint16 u16(const QByteArray &data, int at) { return qFromLittleEndian<quint16>(data.constData() + at); }
qint16 s16(const QByteArray &data, int at) { return qFromLittleEndian<qint16>(data.constData() + at); }

} // namespace

class TestWAVEncoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sampleValues_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("expected");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("one") << 1.0f << 32767;
        QTest::newRow("above one") << 1.5f << 32767;
        QTest::newRow("infinity") << inf << 32767;
        // Ordered comparisons with NaN are all false, so this result depends on how the limiting
        // is written; full positive scale is expected.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 32767;
        // The scale is 32767 on both sides, so -32768 is not expected even below minus one.
        QTest::newRow("minus one") << -1.0f << -32767;
        QTest::newRow("below minus one") << -3.0f << -32767;
        QTest::newRow("minus infinity") << -inf << -32767;
        QTest::newRow("zero") << 0.0f << 0;
        // 0.5 × 32767 = 16383.5, a tie, which goes to 16384.
        QTest::newRow("half rounds away from zero") << 0.5f << 16384;
        QTest::newRow("minus half rounds away from zero") << -0.5f << -16384;
        QTest::newRow("quarter") << 0.25f << 8192; // 8191.75
        // The product is about 32766.998; truncating instead of rounding would give 32766.
        QTest::newRow("just below one") << std::nextafter(1.0f, 0.0f) << 32767;
        QTest::newRow("tiny positive") << 1e-6f << 0;
        QTest::newRow("a step below half") << 16383.4f / 32767.0f << 16383;
    }

    void sampleValues()
    {
        QFETCH(float, sample);
        QFETCH(int, expected);
        const std::vector<float> samples{sample};
        const QByteArray wav = WAVEncoder::encode(samples, 16000);
        QCOMPARE(wav.size(), 46);
        QCOMPARE(int(s16(wav, 44)), expected);
    }

    void headerMatchesTheLayoutByteForByte()
    {
        const std::vector<float> samples{0.0f, 1.0f, -1.0f};
        const QByteArray wav = WAVEncoder::encode(samples, 48000);
        // The RIFF size 2a is 42, or 36 plus 6 data bytes; the byte rate 00770100 is 96000, or
        // 48000 × 2. The samples end the file as 0, 32767 and -32767.
        const QByteArray expected = QByteArray::fromHex("52494646" "2a000000" "57415645" "666d7420"
                                                        "10000000" "0100" "0100" "80bb0000" "00770100"
                                                        "0200" "1000" "64617461" "06000000"
                                                        "0000" "ff7f" "0180");
        QCOMPARE(wav.toHex(), expected.toHex());
    }

    void emptyEncodeIsAHeaderOnly()
    {
        const QByteArray wav = WAVEncoder::encode({}, 44100);
        QCOMPARE(wav.size(), 44);
        QCOMPARE(u32(wav, 4), 36u);
        QCOMPARE(u32(wav, 40), 0u);
        QCOMPARE(u32(wav, 24), 44100u);
        QCOMPARE(u32(wav, 28), 88200u);
        QCOMPARE(u16(wav, 22), quint16(1));
    }
};

QTEST_GUILESS_MAIN(TestWAVEncoder)
#include "tst_wavencoder.moc"
