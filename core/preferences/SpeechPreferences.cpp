/*
 * Reads and writes the speech settings through a SettingsFile and keeps no copy of them, so each
 * getter goes back to the file and puts a default in place of what it cannot use. The setters
 * compare the new value with the getter's answer, store it, then signal.
 */
#include "preferences/SpeechPreferences.h"

namespace Tessary {

namespace {
const QString speechLanguageKey = QStringLiteral("speechLanguage");
const QString speechModelKey = QStringLiteral("speechModel");
const QString vocabularyKey = QStringLiteral("vocabulary");

// Inner runs of spaces shrink too: "  New   York " becomes "New York". Comparison is
// case-sensitive, so "Qt" and "qt" both stay; a repeat keeps its first place.
QStringList cleaned(const QStringList &words)
{
    QStringList kept;
    for (const QString &word : words) {
        const QString trimmed = word.simplified();
        if (!trimmed.isEmpty() && !kept.contains(trimmed))
            kept.append(trimmed);
    }
    return kept;
}
} // namespace

// An unknown code or "auto" becomes French, so the fallback is a definite language.
SpeechPreferences::SpeechPreferences(SettingsFile defaults, QString desktopLanguage, QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults)),
      m_desktopLanguage(isSpeechLanguage(desktopLanguage) && desktopLanguage != automatic ? desktopLanguage : french)
{
}

bool SpeechPreferences::isSpeechLanguage(const QString &code)
{
    return code == french || code == english || code == automatic;
}

QString SpeechPreferences::speechLanguage() const
{
    const QString stored = m_defaults.string(speechLanguageKey).value_or(QString());
    return isSpeechLanguage(stored) ? stored : m_desktopLanguage;
}

void SpeechPreferences::setSpeechLanguage(const QString &code)
{
    if (!isSpeechLanguage(code))
        return;
    // Compared before storing, because speechLanguage() rereads the file. With nothing stored on a
    // French desktop, choosing "fr" writes the key without a signal.
    const bool changed = code != speechLanguage();
    m_defaults.setValue(speechLanguageKey, code);
    if (changed)
        Q_EMIT speechLanguageChanged();
}

QString SpeechPreferences::speechModel() const
{
    return m_defaults.string(speechModelKey).value_or(QString());
}

void SpeechPreferences::setSpeechModel(const QString &name)
{
    const bool changed = name != speechModel();
    m_defaults.setValue(speechModelKey, name);
    if (changed)
        Q_EMIT speechModelChanged();
}

QStringList SpeechPreferences::vocabulary() const
{
    return cleaned(m_defaults.stringList(vocabularyKey).value_or(QStringList()));
}

void SpeechPreferences::setVocabulary(const QStringList &words)
{
    const QStringList kept = cleaned(words);
    // Both sides are cleaned, so a difference in spacing alone is no change.
    const bool changed = kept != vocabulary();
    m_defaults.setValue(vocabularyKey, kept);
    if (changed)
        Q_EMIT vocabularyChanged();
}

} // namespace Tessary
