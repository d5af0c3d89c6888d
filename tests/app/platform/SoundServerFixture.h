#pragma once

// Helpers for tests that drive the private sound server started by
// scripts/test: a virtual microphone "vmic" fed through the sink "vmic_sink",
// and the speaker "vspeaker".

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace SoundServerFixture {

// Runs a program to its end; its standard output, or a null array on failure.
inline QByteArray run(const QString &program, const QStringList &arguments, int timeoutMs = 30000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
        return {};
    }
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

inline QByteArray pactl(const QStringList &arguments) { return run(QStringLiteral("pactl"), arguments).trimmed(); }

inline bool serverIsUp() { return !qEnvironmentVariableIsEmpty("PULSE_SERVER") && !pactl({"info"}).isNull(); }

// Loads a module and returns its index (empty on failure).
inline QString loadModule(const QStringList &arguments)
{
    return QString::fromUtf8(pactl(QStringList{"load-module"} + arguments));
}

// An output of the server made for a test (a null sink, whose monitor is a
// source), kept clocked by a silent stream so that its monitor always
// delivers audio; gone with the object, or with unload().
class ClockedSink {
public:
    ClockedSink(const QString &name, int rate, int channels)
        : module(loadModule({"module-null-sink", "sink_name=" + name, "rate=" + QString::number(rate),
                             "channels=" + QString::number(channels)}))
    {
        clocking.start("pacat", {"-p", "-d", name, "--latency-msec=20", "--format=s16le",
                                 "--rate=" + QString::number(rate), "--channels=" + QString::number(channels),
                                 "/dev/zero"});
        clocking.waitForStarted();
    }
    ~ClockedSink() { unload(); }
    ClockedSink(const ClockedSink &) = delete;
    ClockedSink &operator=(const ClockedSink &) = delete;

    bool isValid() const { return !module.isEmpty() && clocking.state() == QProcess::Running; }
    void unload()
    {
        clocking.kill();
        clocking.waitForFinished();
        if (!module.isEmpty())
            pactl({"unload-module", std::exchange(module, {})});
    }

private:
    QString module;
    QProcess clocking;
};

// Number of recording streams the server has open.
inline int recordingStreams()
{
    const QByteArray out = pactl({"list", "short", "source-outputs"});
    return out.isEmpty() ? 0 : int(out.count('\n')) + 1;
}

// The index of the loaded module whose arguments contain `needle`.
inline QString moduleIndex(const QString &needle)
{
    const auto lines = QString::fromUtf8(pactl({"list", "short", "modules"})).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(needle))
            return line.section(QLatin1Char('\t'), 0, 0);
    }
    return {};
}

// Reads a WAV file through sox as floats in [-1, 1).
inline std::vector<float> decode(const QString &path)
{
    const QByteArray raw = run(QStringLiteral("sox"), {path, "-t", "f32", "-e", "floating-point", "-"});
    std::vector<float> out(std::size_t(raw.size()) / 4);
    std::memcpy(out.data(), raw.constData(), out.size() * 4);
    return out;
}

// Index of the first sample whose magnitude exceeds `threshold`, or -1.
inline qsizetype onset(std::span<const float> samples, float threshold, qsizetype from = 0)
{
    for (qsizetype i = from; i < qsizetype(samples.size()); ++i) {
        if (std::abs(samples[std::size_t(i)]) > threshold)
            return i;
    }
    return -1;
}

} // namespace SoundServerFixture
