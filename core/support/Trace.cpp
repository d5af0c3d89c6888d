#include "support/Trace.h"

namespace Tessary::Trace {

// QtInfoMsg: debug messages off unless a logging rule turns them on.
Q_LOGGING_CATEGORY(account, "tessary.account", QtInfoMsg)
Q_LOGGING_CATEGORY(analysis, "tessary.analysis", QtInfoMsg)
Q_LOGGING_CATEGORY(delivery, "tessary.delivery", QtInfoMsg)
Q_LOGGING_CATEGORY(dictation, "tessary.dictation", QtInfoMsg)
Q_LOGGING_CATEGORY(engine, "tessary.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(history, "tessary.history", QtInfoMsg)
Q_LOGGING_CATEGORY(models, "tessary.models", QtInfoMsg)
Q_LOGGING_CATEGORY(overlay, "tessary.overlay", QtInfoMsg)
Q_LOGGING_CATEGORY(shell, "tessary.shell", QtInfoMsg)
Q_LOGGING_CATEGORY(shortcut, "tessary.shortcut", QtInfoMsg)

} // namespace Tessary::Trace
