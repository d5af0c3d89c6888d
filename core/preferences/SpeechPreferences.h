#pragma once

#include "support/SettingsFile.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace Tessary {

// What the user tells the recogniser, kept in the settings file beside the
// other preferences: the language spoken (`speechLanguage`: "fr", "en", or
// "auto" for the recogniser's own detection, which costs a second pass), the
// model chosen (`speechModel`: a catalogue name or the file name of an
// imported model; empty while the user has chosen none) and the user's own
// words (`vocabulary`: names, product words), which every transcription
// request carries. A stored value this class cannot use reads as the
// default: the desktop's language, no model, no words. Each property
// notifies only when its value changes; every assignment is stored. Main
// thread only.
class SpeechPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString speechLanguage READ speechLanguage WRITE setSpeechLanguage NOTIFY speechLanguageChanged)
    Q_PROPERTY(QString speechModel READ speechModel WRITE setSpeechModel NOTIFY speechModelChanged)
    Q_PROPERTY(QStringList vocabulary READ vocabulary WRITE setVocabulary NOTIFY vocabularyChanged)
public:
    // `desktopLanguage`: the code of the desktop's language ("fr", "en"),
    // the language spoken until the user chooses one.
    SpeechPreferences(SettingsFile defaults, QString desktopLanguage, QObject *parent = nullptr);

    static inline const QString french = QStringLiteral("fr");
    static inline const QString english = QStringLiteral("en");
    static inline const QString automatic = QStringLiteral("auto");
    static bool isSpeechLanguage(const QString &code);

    QString speechLanguage() const;
    // A value other than "fr", "en" or "auto" is refused (nothing stored).
    void setSpeechLanguage(const QString &code);
    QString speechModel() const;
    void setSpeechModel(const QString &name);
    // Trimmed, without empty or repeated entries, in the user's order.
    QStringList vocabulary() const;
    void setVocabulary(const QStringList &words);

Q_SIGNALS:
    void speechLanguageChanged();
    void speechModelChanged();
    void vocabularyChanged();

private:
    SettingsFile m_defaults;
    QString m_desktopLanguage;
};

} // namespace Tessary
