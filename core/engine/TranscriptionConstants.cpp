/*
 * Puts the engine's failures, refusals and language codes into words, either for the user or for
 * the log. User messages go through the translation catalogue and leave out the engine's own text;
 * log lines are fixed French and carry it. failureMessage() chooses by HTTP status, then by code
 * for a 422, and shares its sentences with the functions that callers use directly. languageName()
 * and isFrench() both reduce a code with primaryLanguage() first, so regional variants behave
 * alike.
 */
#include "engine/TranscriptionConstants.h"

#include "engine/TranscriberError.h"
#include "support/ApplicationLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace Tessary::TranscriptionConstants {

namespace {

// The engine's messages, under one context of the catalogue.
class Texts
{
    // Gives free functions a tr() of their own. The context must stay the same as the
    // "Transcription" spelled out in languageName(), or the catalogue lookups would part ways.
    Q_DECLARE_TR_FUNCTIONS(Transcription)
};

} // namespace

QString engineFailedMessage(const QString &reason)
{
    // The engine's reasons start with what failed (engine/main.cpp). The
    // message is one line of the tray menu: the log by its name alone.
    const QString log = QFileInfo(ApplicationLog::standardFile()).fileName();
    // The prefixes are matched exactly, case and colon included; a reason worded otherwise gets
    // the general sentence at the end.
    if (reason.startsWith(QLatin1String("configuration:")))
        return Texts::tr("Le moteur de transcription ne peut pas transcrire : sa configuration n’est pas utilisable. "
                         "La raison est écrite dans %1.")
            .arg(log);
    if (reason.startsWith(QLatin1String("cannot load the model")))
        return Texts::tr("Le moteur de transcription ne peut pas transcrire : son modèle ne se charge pas. "
                         "La raison est écrite dans %1.")
            .arg(log);
    return Texts::tr("Le moteur de transcription ne peut pas transcrire. La raison est écrite dans %1.").arg(log);
}

QString engineFailedLogLine(const QString &reason)
{
    return QStringLiteral("le moteur de transcription ne peut pas transcrire : ") + reason;
}

QString engineLoadingMessage()
{
    return Texts::tr("Le moteur de transcription charge encore son modèle. Réessaie dans quelques secondes.");
}

namespace {

// The primary language subtag, lower case: "pt-BR" → "pt".
QString primaryLanguage(const QString &code)
{
    // Either separator ends the subtag, so "zh_Hant" gives "zh" and "EN" gives "en". A code
    // without one is kept whole, and an empty code stays empty.
    return code.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
}

} // namespace

QString languageName(const QString &code)
{
    //: The languages a speech recogniser may understand, as in "Transcription : anglais".
    static const QHash<QString, const char *> names{
        {QStringLiteral("en"), QT_TRANSLATE_NOOP("Transcription", "anglais")},
        {QStringLiteral("fr"), QT_TRANSLATE_NOOP("Transcription", "français")},
        {QStringLiteral("de"), QT_TRANSLATE_NOOP("Transcription", "allemand")},
        {QStringLiteral("es"), QT_TRANSLATE_NOOP("Transcription", "espagnol")},
        {QStringLiteral("it"), QT_TRANSLATE_NOOP("Transcription", "italien")},
        {QStringLiteral("pt"), QT_TRANSLATE_NOOP("Transcription", "portugais")},
        {QStringLiteral("nl"), QT_TRANSLATE_NOOP("Transcription", "néerlandais")},
        {QStringLiteral("ru"), QT_TRANSLATE_NOOP("Transcription", "russe")},
        {QStringLiteral("zh"), QT_TRANSLATE_NOOP("Transcription", "chinois")},
        {QStringLiteral("ja"), QT_TRANSLATE_NOOP("Transcription", "japonais")},
        {QStringLiteral("multi"), QT_TRANSLATE_NOOP("Transcription", "plusieurs langues")},
    };
    // An absent key yields a null pointer, and the code then comes back as it was passed: "sv-SE",
    // not "sv". The table holds untranslated source strings, so each call follows the translator
    // installed at that moment.
    const char *name = names.value(primaryLanguage(code));
    return name ? QCoreApplication::translate("Transcription", name) : code;
}

// "multi" counts as French because it stands for several languages in the table above. "fr-CA" is
// French too; an empty code is not.
bool isFrench(const QString &code)
{
    const QString primary = primaryLanguage(code);
    return primary == QLatin1String("fr") || primary == QLatin1String("multi");
}

QString tooLongMessage()
{
    return Texts::tr("Ce fichier est trop long (plus de 2 heures).");
}

QString sampleRateMessage(qint64 rate)
{
    return Texts::tr("Fréquence d'échantillonnage non prise en charge (%1 Hz).").arg(rate);
}

QString logReason(const TranscriberError &error)
{
    // Status 0 marks the errors made by TranscriberError::unavailable(), which include a cancelled
    // request and a 200 answer that could not be decoded.
    if (error.status == 0)
        return QStringLiteral("transcription sans réponse du moteur : ") + error.message;
    // The engine's text is appended after arg() has run, so a "%1" inside it is left alone.
    return QStringLiteral("transcription refusée par le moteur (%1) : ").arg(error.status) + error.message;
}

QString failureMessage(const TranscriberError &error)
{
    switch (error.status) {
    case 0:
        return Texts::tr("Le moteur de transcription ne répond pas.");
    case 401:
        return Texts::tr("Le moteur de transcription a refusé la demande : ce n’est pas celui que Tessary a lancé.");
    case 403:
        return Texts::tr("Le moteur de transcription n’a pas pu ouvrir le fichier audio.");
    // A 422 concerns the audio itself, and its code tells why. An unknown or empty code falls
    // through to the sentence about the format, so a new code still gets a message.
    case 422:
        if (error.code == QLatin1String("too-long"))
            return tooLongMessage();
        if (error.code == QLatin1String("sample-rate"))
            return sampleRateMessage(error.sampleRate);
        if (error.code == QLatin1String("too-large"))
            return Texts::tr("Ce fichier est trop volumineux pour le moteur de transcription.");
        return Texts::tr("Ce fichier audio n’est pas dans un format que le moteur de transcription lit.");
    case 503:
        return engineLoadingMessage();
    // Any other status ends here, for example 500.
    default:
        return Texts::tr("Le moteur de transcription a échoué sur ce fichier.");
    }
}

} // namespace Tessary::TranscriptionConstants
