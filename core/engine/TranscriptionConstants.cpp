#include "engine/TranscriptionConstants.h"

#include "dictation/DictationConstants.h"
#include "dictation/Errors.h"

namespace Tessary::TranscriptionConstants {

QString tooLongMessage()
{
    return QStringLiteral("Ce fichier est trop long (plus de 2 heures).");
}

QString sampleRateMessage(qint64 rate)
{
    return QStringLiteral("Fréquence d'échantillonnage non prise en charge (%1 Hz).").arg(rate);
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
    case 422:
        if (error.code == QLatin1String("too-long"))
            return tooLongMessage();
        if (error.code == QLatin1String("sample-rate"))
            return sampleRateMessage(error.sampleRate);
        if (error.code == QLatin1String("too-large"))
            return QStringLiteral("Ce fichier est trop volumineux pour le moteur de transcription.");
        return QStringLiteral("Ce fichier audio n’est pas dans un format que le moteur de transcription lit.");
    case 503:
        return DictationConstants::Messages::engineLoading.toString();
    default:
        return QStringLiteral("Le moteur de transcription a échoué sur ce fichier.");
    }
}

} // namespace Tessary::TranscriptionConstants
