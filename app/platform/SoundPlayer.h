#pragma once

#include "dictation/AudioCapture.h"

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

class QAudioSink;

namespace Tessary {

// One prepared sound: the PCM of a 16-bit WAV image, played on the desktop's
// default output through QAudioSink. Each play starts over from the
// beginning. When the sound has been handed over, the sink is stopped and
// closed (its sound-server stream with it) only once the server has had time
// to play what it still holds, so the end of the sound is never cut; the next
// play opens a new one.
class CuePlayer final : public QObject {
public:
    // Absent when `wav` is not a 16-bit PCM WAV image with samples.
    static std::unique_ptr<CuePlayer> create(const QByteArray &wav);
    ~CuePlayer() override;

    // Plays from the start; does nothing when there is no output device.
    void play();
    bool isActive() const;

private:
    CuePlayer(QByteArray pcm, QAudioFormat format);
    void onStateChanged();
    void release();

    const QByteArray pcm;
    const QAudioFormat format;
    QBuffer source;
    std::unique_ptr<QAudioSink> sink;
    QByteArray deviceId;
    QTimer drain;
};

// The two dictation cues, synthesised once, encoded to in-memory WAV images
// and prepared for playing; a cue whose player could not be made is silent.
class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();

    void playStart();
    void playStop();
    bool hasStart() const { return start != nullptr; }
    bool hasStop() const { return stop != nullptr; }

    // The cues as the dictation controller uses them; they refer to this player.
    DictationCues cues();

private:
    std::unique_ptr<CuePlayer> start;
    std::unique_ptr<CuePlayer> stop;
};

} // namespace Tessary
