#pragma once

#include <QLoggingCategory>

// Developer traces: one logging category per area, "tessary.<area>", all
// off by default (their debug messages are disabled until a rule turns them
// on: QT_LOGGING_RULES="tessary.*.debug=true", or "tessary.engine.debug=true"
// for one area; see the README). In English, on standard error, for whoever
// works on the application; they carry states, identifiers and durations,
// never a transcript, a draft, a token, a callback URL or a code. What the
// user is told of failures is ApplicationLog, a different thing.
namespace Tessary::Trace {

Q_DECLARE_LOGGING_CATEGORY(account)   // login states
Q_DECLARE_LOGGING_CATEGORY(analysis)  // runs of the analysis tool
Q_DECLARE_LOGGING_CATEGORY(delivery)  // pastes into the active window
Q_DECLARE_LOGGING_CATEGORY(dictation) // the session's phases
Q_DECLARE_LOGGING_CATEGORY(engine)    // the engine process and its readiness
Q_DECLARE_LOGGING_CATEGORY(history)   // entries kept
Q_DECLARE_LOGGING_CATEGORY(models)    // speech model downloads
Q_DECLARE_LOGGING_CATEGORY(overlay)   // the panel and the keyboard it borrows
Q_DECLARE_LOGGING_CATEGORY(shell)     // launch, callbacks, instance commands
Q_DECLARE_LOGGING_CATEGORY(shortcut)  // hot keys and the desktop's portal

} // namespace Tessary::Trace
