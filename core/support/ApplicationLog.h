#pragma once

#include <QByteArray>
#include <QString>

namespace Tessary {

// The application's own record of failures and their reasons, for the user
// who wonders why something did not work: one line per event,
// "<local time> <area> : <reason>", appended to a private file (mode 0600)
// that is rotated once (to "<file>.1") when it would outgrow its limit.
// Callers pass reasons only: never a transcript, a draft, a token or a
// callback code. A line the file cannot take (a full disk, a refused
// folder) goes to standard error instead. Any thread.
class ApplicationLog {
public:
    ApplicationLog(QString path, qint64 maximumBytes);

    void write(const char *area, const QString &reason) const;

    // The areas a line names.
    static constexpr const char *analysisArea = "analyse";
    static constexpr const char *engineArea = "moteur";
    static constexpr const char *backendArea = "compte";
    static constexpr const char *shortcutArea = "raccourci";
    static constexpr const char *settingsArea = "réglages";
    static constexpr const char *historyArea = "historique";
    static constexpr const char *activeWindowArea = "fenêtre active";
    static constexpr const char *modelsArea = "modèles";
    static constexpr const char *microphoneArea = "micro";
    static constexpr const char *viewsArea = "fenêtres";

    // "tessary.log" in the per-user state folder ($XDG_STATE_HOME/tessary,
    // by default ~/.local/state/tessary), read from the environment at each call.
    static QString standardFile();
    static constexpr qint64 standardMaximumBytes = 256 * 1024;
    // Appends to the standard file.
    static void record(const char *area, const QString &reason);

    // At most `bytes` bytes of `text` in UTF-8, cut at a character boundary,
    // with line breaks turned into spaces.
    static QByteArray excerpt(const QString &text, qsizetype bytes);

private:
    // Appends `line` to the file, rotating it first when needed; false when it could not.
    bool append(const QByteArray &line) const;

    QString m_path;
    qint64 m_maximumBytes;
};

} // namespace Tessary
