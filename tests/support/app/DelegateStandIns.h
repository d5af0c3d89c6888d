#pragma once

#include "FakeSleep.h"
#include "account/MemoryTokenStore.h"

#include "shell/AppDelegate.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace TessaryTest {

// The edges of a delegate made in a test's process, standing in for the
// desktop's so that nothing of the user's is touched: the clipboard and the
// browser keep what they are given, the computer is « Poste de test »,
// tokens stay in memory and time is `clock`'s (the real clock without one).
// A test replaces the edges it watches; one that runs on a real edge (the
// Secret Service, the real clock) empties it, which takes the real one.
inline Tessary::AppDelegateOptions standInDelegateOptions(FakeSleep *clock = nullptr)
{
    Tessary::AppDelegateOptions options;
    options.copy = [](const QString &) {};
    options.openURL = [](const QUrl &) {};
    options.deviceName = [] { return QStringLiteral("Poste de test"); };
    options.tokens = std::make_shared<Tessary::MemoryTokenStore>();
    if (clock)
        options.sleep = clock->function();
    return options;
}

} // namespace TessaryTest
