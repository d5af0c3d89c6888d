#include "Snapshots.h"

namespace Tessary::Snapshots {

// The onboarding and settings pictures come with those windows.
QCoro::Task<void> renderWindowSeries(const Context &context)
{
    Q_UNUSED(context);
    co_return;
}

} // namespace Tessary::Snapshots
