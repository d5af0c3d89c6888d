#include "Snapshots.h"

#include <QCoreApplication>
#include <QDate>

#include "RenderHarness.h"
#include "dictation/DictationConstants.h"
#include "overlay/NotchState.h"
#include "preferences/PreferencesController.h"
#include "support/SettingsFile.h"

namespace Tessary {

namespace SnapshotFixtures {

namespace {

// The sample task and sentence of the pictures, in the pictures' language.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(Snapshots)
};

} // namespace

TaskDraft draft()
{
    // Due on the coming Friday, as the sentence says: never a date already past.
    const QDate today = QDate::currentDate();
    const QDate friday = today.addDays((Qt::Friday - today.dayOfWeek() + 7) % 7);
    //: A sample task's title in the pictures of the overlay.
    return {TaskIntent::createTask, Texts::tr("Réaliser un prototype"), QStringLiteral("Dupont"),
            friday.toString(Qt::ISODate), TaskStatus::todo, std::nullopt};
}

QString sentence()
{
    //: A sample dictated sentence in the pictures of the overlay.
    return Texts::tr("Mets-moi un proto à faire pour le client Dupont deadline vendredi.");
}

QList<OverlayRow> overlaySeries()
{
    const QString s = sentence();
    const QString microphone = DictationConstants::Messages::microphoneDenied.toString();
    // Each frame holds its whole island: the copied text with its button row,
    // and the failure with the kept sentence, the message and two buttons,
    // need more than the common 190.
    return {
        {QStringLiteral("encadre-ecoute"), Phase::listening(), QString(), 190},
        {QStringLiteral("encadre-direct"), Phase::listening(), s, 190},
        {QStringLiteral("encadre-analyse"), Phase::working(WorkStep::analysing), s, 190},
        {QStringLiteral("encadre-validation"), Phase::review(), s, 390},
        {QStringLiteral("encadre-copie"), Phase::copied(), s, 230},
        {QStringLiteral("encadre-fait"), Phase::saved(), s, 190},
        {QStringLiteral("encadre-erreur"), Phase::failed(microphone), s, 280},
    };
}

} // namespace SnapshotFixtures

namespace Snapshots {

namespace {

constexpr qreal scale = 2.0;

} // namespace

void renderOverlaySeries(const Context &context)
{
    for (const SnapshotFixtures::OverlayRow &row : SnapshotFixtures::overlaySeries()) {
        NotchState state;
        state.setNotch(QSizeF(190, 34));
        state.setExpanded(true);
        const QVariantMap properties{
            {"notchState", QVariant::fromValue<QObject *>(&state)},
            {"phase", QVariant::fromValue(row.phase)},
            {"transcript", row.transcript},
            {"shortcut", QVariant::fromValue(context.preferences.shortcut())},
            {"draft", QVariant::fromValue(SnapshotFixtures::draft())},
            {"frameHeight", row.frameHeight},
        };
        const QImage image = context.harness.render(QStringLiteral("Tessary.Overlay"),
                                                    QStringLiteral("OverlaySnapshot"), properties, scale);
        context.harness.writePicture(image, context.directory.filePath(row.name + QStringLiteral(".png")));
    }
}

QCoro::Task<QStringList> renderAll(QString directory)
{
    QDir().mkpath(directory); // a failure shows as files not written
    PreferencesController preferences(SettingsFile::user(), [](const std::optional<Shortcut> &) { return true; });
    preferences.resumeShortcut(); // pictures show a shortcut that dictates
    RenderHarness harness;
    const Context context{QDir(directory), harness, preferences};
    co_await renderWindowSeries(context);
    renderOverlaySeries(context);
    co_return harness.unwrittenPictures();
}

} // namespace Snapshots
} // namespace Tessary
