/*
 * Takes a text snapshot of the X display by running xprop and xdotool and parsing what they print.
 * displayReport() collects window ids from the keyboard focus, the root window's property and a
 * search, and describe() turns each id into a line with class, title and geometry, using one
 * process per question. A tool that fails gives empty or partial text, not an error, so the report
 * still comes out, with gaps or fallback words. reportOnFailure() prints it, followed by the end
 * of the application's standard error.
 */
#include "DisplayReport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace TessaryTest {

namespace {

// Ignores the exit code and the standard error. A program that cannot start gives an empty string;
// one still running after 5 s is killed, and whatever it had printed by then is returned.
QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Both parts of the window's WM_CLASS, "tessary/Tessary"; empty without.
QString windowClass(const QString &hex)
{
    // WM_CLASS(STRING) = "tessary", "Tessary"
    const QString property = output(QStringLiteral("xprop"), {QStringLiteral("-id"), hex, QStringLiteral("WM_CLASS")});
    // For a window without the property xprop prints a message that has no equals sign.
    if (!property.contains(QLatin1Char('=')))
        return {};
    // From the sample above, the part after the equals sign loses its quotes, then the comma and
    // space become a slash: tessary/Tessary.
    return property.section(QLatin1Char('='), 1)
        .remove(QLatin1Char('"'))
        .replace(QLatin1String(", "), QLatin1String("/"))
        .trimmed();
}

// xdotool prints decimal ids and xprop hexadecimal ones. Base 0 reads both, so 4194310 and
// 0x400006 both give 0x400006; text that is not a number comes back unchanged.
QString hexId(const QString &window)
{
    bool numeric = false;
    const qulonglong id = window.toULongLong(&numeric, 0);
    return numeric ? QStringLiteral("0x%1").arg(id, 0, 16) : window;
}

// "0x400006 tessary/Tessary « Bienvenue » X=600 Y=290 WIDTH=720 HEIGHT=500"
// for an X window id.
QString describe(const QString &window)
{
    if (window.isEmpty() || window == QLatin1String("0"))
        return QStringLiteral("none");
    const QString hex = hexId(window);
    QString wmClass = windowClass(hex);
    if (wmClass.isEmpty())
        wmClass = QStringLiteral("(no class)");
    const QString title = output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window});
    QString geometry;
    for (const QString &line :
         output(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
             .split(QLatin1Char('\n'))) {
        // The anchored pattern keeps these four keys and skips any other line of the shell output.
        // The optional minus sign admits a window placed partly off the screen.
        static const QRegularExpression value(QStringLiteral("^(X|Y|WIDTH|HEIGHT)=(-?\\d+)$"));
        const QRegularExpressionMatch match = value.match(line);
        if (match.hasMatch())
            geometry += match.captured(1) + QLatin1Char('=') + match.captured(2) + QLatin1Char(' ');
    }
    return QStringLiteral("%1 %2 « %3 » %4").arg(hex, wmClass, title, geometry.trimmed());
}

} // namespace

QString displayReport()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("display: none");
    QStringList lines{QStringLiteral("display %1").arg(display)};
    lines << QStringLiteral("  keyboard focus: %1").arg(describe(output(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")})));
    // _NET_ACTIVE_WINDOW(WINDOW): window id # 0x400006
    const QString active = output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    lines << QStringLiteral("  active window: %1")
                 .arg(active.contains(QLatin1Char('#')) ? describe(active.section(QLatin1Char('#'), 1).trimmed())
                                                        : QStringLiteral("none (no window manager?)"));
    const QString visible =
        output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QString()});
    // The clients' windows: the root, the window manager's frames and its
    // own windows have no class.
    lines << QStringLiteral("  visible windows with a class:");
    // Every window found costs one xprop run here, and one with a class three more runs in
    // describe(), each with its own 5 s limit.
    for (const QString &window : visible.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!windowClass(hexId(window)).isEmpty())
            lines << QStringLiteral("    %1").arg(describe(window));
    return lines.join(QLatin1Char('\n'));
}

void reportOnFailure(const QString &standardError)
{
    if (!QTest::currentTestFailed())
        return;
    qInfo().noquote() << "what the display showed:\n" + displayReport();
    if (standardError.isEmpty())
        return;
    QFile file(standardError);
    // A path that cannot be opened is reported, unlike an empty path, which ends the report
    // silently.
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo().noquote() << "the application's standard error: none written to" << standardError;
        return;
    }
    // Its last lines: the earlier ones are the same at each launch.
    constexpr qsizetype kept = 16000;
    // The cut is made in bytes, before decoding: a longer file may start in the middle of a UTF-8
    // character, which then shows as a replacement character. A file of up to 16000 bytes is
    // printed whole.
    const QByteArray text = file.readAll();
    qInfo().noquote() << "what the application wrote on its standard error"
                      << (text.size() > kept ? "(its end)" : "") << ":\n" + QString::fromUtf8(text.right(kept));
}

} // namespace TessaryTest
