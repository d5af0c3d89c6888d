/*
 * Wraps one run of a child process in a coroutine. The factory at the end only captures the
 * executable; each call of its result starts a fresh process, whose standard error feeds the
 * progress callback while the coroutine waits for the exit. Failures, including a stop before the
 * launch, surface as exceptions from the awaited task.
 */
#include "platform/ModelConverter.h"

#include <QCoroSignal>
#include <QProcess>

namespace Tessary::ModelConverter {

namespace {

// The parameters are taken by value so that they live in the coroutine's frame across the
// suspension, independent of the caller's variables.
QCoro::Task<void> convert(QString executable, QString folder, QString output, std::function<void(int)> progress,
                          std::stop_token stop)
{
    if (stop.stop_requested())
        throw ModelConversionError(QStringLiteral("stopped"));
    QProcess process;
    process.setProgram(executable);
    const QStringList arguments{QStringLiteral("--convert"), folder, output, QStringLiteral("--type"),
                                ModelCatalogue::quantisation};
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    QByteArray pending;
    QString lastLine;
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [&] {
        pending += process.readAllStandardError();
        // A read may end in mid-line, so only complete lines are consumed and the tail waits in
        // `pending`. "progress 42" reports 42; "progress abc" fails the conversion and is kept as
        // a possible error message.
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            bool ok = false;
            const int percent = line.startsWith(QLatin1String("progress ")) ? line.mid(9).toInt(&ok) : 0;
            if (ok)
                progress(percent);
            else if (!line.isEmpty())
                lastLine = line;
        }
    });
    process.start();
    if (!process.waitForStarted())
        throw ModelConversionError(QStringLiteral("cannot run ") + executable + QStringLiteral(": ")
                                   + process.errorString());
    // Declared after `process`, so it is unregistered before the process is destroyed. A stop
    // requested since the first check runs it at once.
    std::stop_callback onStop(stop, [&process] { process.kill(); });
    // A process that has already ended would not emit finished again, and the wait would never
    // resume.
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    // The last line may lack its newline; an unfinished progress line must not replace the error
    // message.
    const QString rest = QString::fromUtf8(pending).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(QLatin1String("progress ")))
        lastLine = rest;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw ModelConversionError(lastLine.isEmpty() ? QStringLiteral("the converter ended with status %1")
                                                            .arg(process.exitCode())
                                                      : lastLine);
}

} // namespace

ModelDownloader::Converter engine(QString executable)
{
    return [executable](QString folder, QString output, std::function<void(int)> progress, std::stop_token stop) {
        return convert(executable, std::move(folder), std::move(output), std::move(progress), std::move(stop));
    };
}

} // namespace Tessary::ModelConverter
