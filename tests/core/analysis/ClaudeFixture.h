#pragma once

#include <QString>
#include <QStringList>

// Expected texts of the analysis tool's command line, written out in full so
// that a single changed character (an apostrophe, an accent, a space) shows.

namespace ClaudeFixture {

// The instructions that open the system prompt (1 086 characters).
inline constexpr char16_t instructions[] =
    uR"txt(Tu reçois une phrase dictée (transcription automatique, avec des erreurs phonétiques). Décide d'abord de l'intention. create_task, update_status ou add_note : la personne demande de noter, créer, modifier ou commenter une tâche, ou énonce quelque chose qu'elle doit faire (« je dois… », « mets-moi… », « rappelle-moi… », « passe … en cours »). dictation : tout le reste, c'est-à-dire un texte destiné à être collé ailleurs (message, e-mail, note, question, consigne pour une IA, simple remarque). Dans le doute, choisis dictation. Pour dictation : mets dans text la phrase nettoyée (ponctuation, majuscules, hésitations et répétitions retirées, mots mal transcrits corrigés), sans la reformuler ni y répondre ; title vide, client et due_date à null, status todo. Pour une tâche : text à null. Titre court à l'infinitif, qui se termine par le nom du client quand il y en a un (« Faire le proto Dupont »), sans la date. Statut par défaut : todo. Une échéance exprimée par « avant X » ou « pour X » est le jour X lui-même. Laisse client et due_date à null quand la phrase ne les donne pas.)txt";

// Everything the prompt says after the date line's ". " with no clients.
inline constexpr char16_t tailWithoutClients[] =
    uR"txt(Corrige les mots mal transcrits par proximité phonétique avec le glossaire. Clients connus : aucun connu. Glossaire technique : Next.js, Tailwind, shadcn, BetterAuth, Dokploy, Postgres, Drizzle, n8n, MCP, Claude Code, R2, Figma, CSV, staging, pull request, to do, done.)txt";

// The JSON schema handed as the last argument.
inline constexpr char16_t schema[] =
    uR"txt({"type":"object","properties":{"intent":{"type":"string","enum":["create_task","update_status","add_note","dictation"]},"title":{"type":"string"},"client":{"type":["string","null"]},"due_date":{"type":["string","null"],"description":"ISO date YYYY-MM-DD"},"status":{"type":"string","enum":["todo","in_progress","waiting","done"]},"text":{"type":["string","null"],"description":"Cleaned-up transcript, only for intent dictation"}},"required":["intent","title","client","due_date","status","text"],"additionalProperties":false})txt";

// The 19 arguments of one run, in order, around the prompt (the transcript
// goes to the tool's standard input).
inline QStringList arguments(const QString &prompt)
{
    return {
        QStringLiteral("-p"),
        QStringLiteral("--safe-mode"),
        QStringLiteral("--strict-mcp-config"),
        QStringLiteral("--disable-slash-commands"),
        QStringLiteral("--effort"),
        QStringLiteral("low"),
        QStringLiteral("--model"),
        QStringLiteral("haiku"),
        QStringLiteral("--tools"),
        QString(),
        QStringLiteral("--max-turns"),
        QStringLiteral("1"),
        QStringLiteral("--no-session-persistence"),
        QStringLiteral("--system-prompt"),
        prompt,
        QStringLiteral("--output-format"),
        QStringLiteral("json"),
        QStringLiteral("--json-schema"),
        QString::fromUtf16(schema),
    };
}

} // namespace ClaudeFixture
