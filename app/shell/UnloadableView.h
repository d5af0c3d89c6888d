#pragma once

#include <QString>

namespace Tessary::UnloadableView {

// A view whose QML could not be made (most often a module of Qt's that is
// missing on this computer): `errors`, the engine's reason, goes to the
// application log, and the user reads message() in a message box instead of
// a blank window. Main thread; needs a QApplication.

// Logs and shows the message without waiting for it to be read.
void report(const QString &view, const QString &errors);
// The same, waiting until the message is closed (for a view the application
// cannot run without).
void reportAndWait(const QString &view, const QString &errors);
// What the user reads, in the application's language.
QString message();

} // namespace Tessary::UnloadableView
