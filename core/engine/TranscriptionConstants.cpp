/*
 * Holds the French wording about the transcription engine and the small language table behind it.
 * Language questions first reduce the code to its primary subtag, so regional variants behave
 * alike. A TranscriberError has two renderings: logReason keeps the engine's own text for the log,
 * while failureMessage picks a sentence from the status and code alone, so that text does not
 * reach the user.
 */
#include "engine/TranscriptionConstants.h"

#include "engine/TranscriberError.h"

#include <QHash>
#include <QRegularExpression>

namespace Tessary::TranscriptionConstants {

QString engineFailedMessage(const QString &reason)
{
    return QStringLiteral("Le moteur de transcription ne peut pas transcrire : ") + reason;
}

QString engineLoadingMessage()
{
    return QStringLiteral("Le moteur de transcription charge encore son modèle. Réessaie dans quelques secondes.");
}

namespace {

// The primary language subtag, lower case: "pt-BR" → "pt".
QString primaryLanguage(const QString &code)
{
    // Both separators count, so "zh_Hans" gives "zh". A code without one is kept whole, and an
    // empty code stays empty.
    return code.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
}

} // namespace

QString languageName(const QString &code)
{
    // Built once, on the first call. Keys have to be lower-case primary subtags, because the
    // lookup uses that form; a key such as "pt-BR" would not be found.
    static const QHash<QString, QString> names{
        {QStringLiteral("en"), QStringLiteral("anglais")},   {QStringLiteral("fr"), QStringLiteral("français")},
        {QStringLiteral("de"), QStringLiteral("allemand")},  {QStringLiteral("es"), QStringLiteral("espagnol")},
        {QStringLiteral("it"), QStringLiteral("italien")},   {QStringLiteral("pt"), QStringLiteral("portugais")},
        {QStringLiteral("nl"), QStringLiteral("néerlandais")}, {QStringLiteral("ru"), QStringLiteral("russe")},
        {QStringLiteral("zh"), QStringLiteral("chinois")},   {QStringLiteral("ja"), QStringLiteral("japonais")},
        {QStringLiteral("multi"), QStringLiteral("plusieurs langues")},
    };
    // The fallback is the code as received, not its shortened form: "sv-SE" comes back as "sv-SE".
    return names.value(primaryLanguage(code), code);
}

bool isFrench(const QString &code)
{
    const QString primary = primaryLanguage(code);
    // A recogniser of several languages counts as French too. An empty code matches neither, so an
    // unknown language gives false.
    return primary == QLatin1String("fr") || primary == QLatin1String("multi");
}

QString tooLongMessage()
{
    return QStringLiteral("Ce fichier est trop long (plus de 2 heures).");
}

QString sampleRateMessage(qint64 rate)
{
    return QStringLiteral("Fréquence d'échantillonnage non prise en charge (%1 Hz).").arg(rate);
}

QString logReason(const TranscriberError &error)
{
    if (error.status == 0)
        return QStringLiteral("transcription sans réponse du moteur : ") + error.message;
    // The number is filled in before the engine's text is appended, so a "%1" inside that text
    // stays as it is.
    return QStringLiteral("transcription refusée par le moteur (%1) : ").arg(error.status) + error.message;
}

QString failureMessage(const TranscriberError &error)
{
    switch (error.status) {
    case 0:
        return QStringLiteral("Le moteur de transcription ne répond pas.");
    case 401:
        return QStringLiteral("Le moteur de transcription a refusé la demande : ce n’est pas celui que Tessary a lancé.");
    case 403:
        return QStringLiteral("Le moteur de transcription n’a pas pu ouvrir le fichier audio.");
    // Only this status looks at the code; an empty or unknown code falls through to the general
    // format sentence.
    case 422:
        if (error.code == QLatin1String("too-long"))
            return tooLongMessage();
        if (error.code == QLatin1String("sample-rate"))
            return sampleRateMessage(error.sampleRate);
        if (error.code == QLatin1String("too-large"))
            return QStringLiteral("Ce fichier est trop volumineux pour le moteur de transcription.");
        return QStringLiteral("Ce fichier audio n’est pas dans un format que le moteur de transcription lit.");
    case 503:
        return engineLoadingMessage();
    default:
        return QStringLiteral("Le moteur de transcription a échoué sur ce fichier.");
    }
}

} // namespace Tessary::TranscriptionConstants
