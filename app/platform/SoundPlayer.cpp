#include "platform/SoundPlayer.h"

#include "dictation/SoundDesign.h"
#include "audio/WAVEncoder.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QtEndian>

namespace Tessary {

namespace {

// After the last bytes reach the sink, the sound server still holds up to a
// buffer's worth of sound; wait that long plus a margin before stopping.
constexpr int drainMarginMs = 250;
constexpr int fallbackMarginMs = 2000;

struct Pcm {
    QByteArray data;
    QAudioFormat format;
};

// The samples and format of a 16-bit PCM WAV image; empty data when it is not one.
Pcm readWav(const QByteArray &wav)
{
    Pcm result;
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return result;
    int channels = 0, rate = 0, bits = 0;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        if (size > quint32(wav.size() - body))
            return result;
        if (id == "fmt " && size >= 16) {
            const char *f = wav.constData() + body;
            if (qFromLittleEndian<quint16>(f) != 1)
                return result;
            channels = qFromLittleEndian<quint16>(f + 2);
            rate = int(qFromLittleEndian<quint32>(f + 4));
            bits = qFromLittleEndian<quint16>(f + 14);
        } else if (id == "data") {
            if (channels <= 0 || rate <= 0 || bits != 16 || size == 0)
                return result;
            result.data = wav.mid(body, qsizetype(size) / (2 * channels) * (2 * channels));
            result.format.setSampleRate(rate);
            result.format.setChannelCount(channels);
            result.format.setSampleFormat(QAudioFormat::Int16);
            return result;
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return result;
}

} // namespace

std::unique_ptr<CuePlayer> CuePlayer::create(const QByteArray &wav)
{
    Pcm pcm = readWav(wav);
    if (pcm.data.isEmpty())
        return nullptr;
    return std::unique_ptr<CuePlayer>(new CuePlayer(std::move(pcm.data), pcm.format));
}

CuePlayer::CuePlayer(QByteArray pcm, QAudioFormat format) : pcm(std::move(pcm)), format(format)
{
    source.setData(this->pcm);
    drain.setSingleShot(true);
    connect(&drain, &QTimer::timeout, this, &CuePlayer::release);
}

void CuePlayer::release()
{
    // An open sink keeps a stream on the sound server, and the main thread
    // busy serving it, for as long as it exists: close it between cues.
    if (!sink)
        return;
    sink->disconnect(this);
    sink->stop();
    sink.reset();
}

CuePlayer::~CuePlayer()
{
    release();
}

bool CuePlayer::isActive() const
{
    return sink && (sink->state() == QAudio::ActiveState || sink->state() == QAudio::IdleState);
}

void CuePlayer::play()
{
    drain.stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    if (sink && device.id() != deviceId)
        release();
    if (!sink) {
        sink = std::make_unique<QAudioSink>(device, format);
        deviceId = device.id();
        connect(sink.get(), &QAudioSink::stateChanged, this, &CuePlayer::onStateChanged);
    } else {
        sink->stop(); // a cue still sounding starts over
    }
    source.close();
    source.open(QIODevice::ReadOnly);
    sink->start(&source);
    // Should the sink never report its end, the stream still closes once the
    // cue has surely played.
    drain.start(int(format.durationForBytes(qint32(pcm.size())) / 1000) + fallbackMarginMs);
}

void CuePlayer::onStateChanged()
{
    if (!sink || sink->state() != QAudio::IdleState || !source.atEnd())
        return;
    const qint64 held = format.durationForBytes(qint32(sink->bufferSize())) / 1000;
    drain.start(int(held) + drainMarginMs);
}

SoundPlayer::SoundPlayer()
    : start(CuePlayer::create(WAVEncoder::encode(SoundDesign::start(), SoundConstants::sampleRate))),
      stop(CuePlayer::create(WAVEncoder::encode(SoundDesign::stop(), SoundConstants::sampleRate)))
{
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::playStart()
{
    if (start)
        start->play();
}

void SoundPlayer::playStop()
{
    if (stop)
        stop->play();
}

DictationCues SoundPlayer::cues()
{
    return DictationCues{SoundDesign::startDuration(), [this] { playStart(); }, [this] { playStop(); }};
}

} // namespace Tessary
