/*
 * Holds the fixed values of the analysis: the model alias, the glossary, the time limit, the
 * places searched for the executable and the log texts. The constant strings and lists are
 * function-local statics, built on first call and returned by reference, so they stay valid
 * between calls. The time limit and the not-found message are computed on each call, the latter
 * from the same candidate lists that ClaudeParser searches.
 */
#include "analysis/AnalysisConstants.h"

#include <QCoreApplication>

#include <algorithm>

namespace Tessary::AnalysisConstants {

const QString &model()
{
    static const QString value = QStringLiteral("haiku");
    return value;
}

const QStringList &glossary()
{
    // ClaudeParser joins these with ", " in the prompt, so a term containing a comma would read as
    // two.
    static const QStringList terms{
        QStringLiteral("Next.js"),  QStringLiteral("Tailwind"),     QStringLiteral("shadcn"),
        QStringLiteral("BetterAuth"), QStringLiteral("Dokploy"),    QStringLiteral("Postgres"),
        QStringLiteral("Drizzle"),  QStringLiteral("n8n"),          QStringLiteral("MCP"),
        QStringLiteral("Claude Code"), QStringLiteral("R2"),        QStringLiteral("Figma"),
        QStringLiteral("CSV"),      QStringLiteral("staging"),      QStringLiteral("pull request"),
        QStringLiteral("to do"),    QStringLiteral("done"),
    };
    return terms;
}

std::chrono::seconds deadline(const QString &sentence)
{
    constexpr std::chrono::seconds base{20};
    constexpr qsizetype charactersPerSecond = 40;
    constexpr std::chrono::seconds longest{60};
    // Whole-number division: 39 characters add nothing (20 s), 400 add 10 s (30 s), and from 1600
    // on the result stays at 60 s.
    return std::min(longest, base + std::chrono::seconds(sentence.size() / charactersPerSecond));
}

namespace Binary {

const QString &name()
{
    static const QString value = QStringLiteral("claude");
    return value;
}

QString notFoundMessage()
{
    // The folders, with the home directory written "~".
    QStringList places;
    // section(0, -2) drops the last path part, the executable: ".local/bin/claude" is shown as
    // "~/.local/bin".
    for (const QString &candidate : homeCandidates())
        places << QStringLiteral("~/") + candidate.section(QLatin1Char('/'), 0, -2);
    for (const QString &candidate : systemCandidates())
        places << candidate.section(QLatin1Char('/'), 0, -2);
    return QCoreApplication::translate("Analysis",
                                       "Claude Code est introuvable (cherché dans %1 et les dossiers du PATH). "
                                       "Installe-le, lance « claude » une fois dans un terminal et connecte-toi avec "
                                       "« /login ».")
        .arg(places.join(QStringLiteral(", ")));
}

const QStringList &homeCandidates()
{
    // No leading "/": both claudeCandidates() and notFoundMessage() put their own prefix in front.
    static const QStringList paths{QStringLiteral(".local/bin/claude"), QStringLiteral(".claude/local/claude")};
    return paths;
}

const QStringList &systemCandidates()
{
    static const QStringList paths{QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude")};
    return paths;
}

} // namespace Binary

namespace LogReasons {

const QString &notFound()
{
    static const QString text = QStringLiteral("outil claude introuvable");
    return text;
}

const QString &noStructuredOutput()
{
    static const QString text = QStringLiteral("la réponse de l’outil ne contient pas de résultat structuré");
    return text;
}

const QString &unusableOutput()
{
    // Covers failures the tool did not report itself; logReason() leaves their detail out of the
    // log.
    static const QString text = QStringLiteral("réponse de l’outil inutilisable ou outil non lancé");
    return text;
}

const QString &toolError()
{
    // Ends in a space because logReason() appends the masked excerpt directly.
    static const QString text = QStringLiteral("l’outil a signalé une erreur : ");
    return text;
}

const QString &timedOut()
{
    // logReason() fills %1 from the error's detail.
    static const QString text = QStringLiteral("l’outil n’a pas répondu dans son délai de %1 s : arrêté");
    return text;
}

const QString &cancelled()
{
    static const QString text = QStringLiteral("analyse annulée : outil arrêté");
    return text;
}

} // namespace LogReasons

} // namespace Tessary::AnalysisConstants
