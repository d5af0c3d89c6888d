#pragma once

#include "dictation/Phase.h"
#include "task/TaskDraft.h"

#include <QCoroTask>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

namespace Tessary {

class PreferencesController;
class RenderHarness;

// The views drawn from fixed states, for `tessary --snapshot DIR`.
namespace SnapshotFixtures {

// The draft under review in the overlay's review picture.
TaskDraft draft();
// The sentence heard in every overlay picture but the first.
QString sentence();

struct OverlayRow {
    QString name;
    Phase phase;
    QString transcript;
    // The island is framed this high (points), 560 wide; the whole island shows.
    int frameHeight;
};
// The overlay series, in order.
QList<OverlayRow> overlaySeries();

} // namespace SnapshotFixtures

namespace Snapshots {

// What every series renders with: the folder, the harness (scale 2) and the
// canned preferences (the stored shortcut; registering accepts everything and
// grabs nothing).
struct Context {
    QDir directory;
    RenderHarness &harness;
    PreferencesController &preferences;
};

// Creates `directory` and renders the windows' series and then the overlay
// series into it, replacing existing files. A picture that cannot be drawn
// or written is skipped (and logged); the result names those, empty when
// every picture was written. Main thread; needs a display.
QCoro::Task<QStringList> renderAll(QString directory);

// The windows (onboarding, settings), first in the folder's order.
QCoro::Task<void> renderWindowSeries(const Context &context);
// The seven pictures of the notch island.
void renderOverlaySeries(const Context &context);

} // namespace Snapshots
} // namespace Tessary
