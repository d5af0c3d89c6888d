#pragma once

#include <QString>

// What a window test saw when it failed: the windows of its X display as
// the X server and the window manager have them, read with the X tools (so
// the support library stays free of Qt Gui).
namespace TessaryTest {

// The display's name, the window with the keyboard focus, the window
// manager's active window, and every visible window with its class, title
// and geometry; one line each.
QString displayReport();

// For a test's cleanup(): when the test function that just ran failed,
// prints displayReport() after the failed check's own expected and actual
// values, and the end of `standardError`, the file an application the test
// ran writes its standard error to, when given.
void reportOnFailure(const QString &standardError = QString());

} // namespace TessaryTest
