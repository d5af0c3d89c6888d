#pragma once

#include <QObject>

namespace Tessary {

// A one-signal object a coroutine can await; wakeLater() is safe from any thread.
class Wakeup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void wakeLater() { QMetaObject::invokeMethod(this, &Wakeup::wake, Qt::QueuedConnection); }
Q_SIGNALS:
    void wake();
};

} // namespace Tessary
