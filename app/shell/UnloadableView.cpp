/*
 * Logs why a view could not be made, then tells the user in a critical message box. Both entry
 * points build the same box and differ only in returning at once or blocking until it is closed.
 */
#include "shell/UnloadableView.h"

#include "support/ApplicationLog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Tessary::UnloadableView {

namespace {

class Texts
{
    Q_DECLARE_TR_FUNCTIONS(Views)
};

QMessageBox *box(const QString &view, const QString &errors)
{
    ApplicationLog::record(ApplicationLog::viewsArea, QStringLiteral("%1 non affichée : %2").arg(view, errors));
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Tessary"), message(), QMessageBox::Close);
    box->button(QMessageBox::Close)->setText(Texts::tr("Fermer"));
    // The callers keep no pointer to the box and it has no parent, so it must delete itself on
    // closing or it would leak.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("unloadableView"));
    return box;
}

} // namespace

QString message()
{
    return Texts::tr("Tessary ne peut pas afficher cette fenêtre : une partie de son interface manque sur cet "
                     "ordinateur. Réinstalle Tessary ; la raison est écrite dans %1.")
        .arg(ApplicationLog::standardFile());
}

void report(const QString &view, const QString &errors)
{
    box(view, errors)->show();
}

void reportAndWait(const QString &view, const QString &errors)
{
    box(view, errors)->exec();
}

} // namespace Tessary::UnloadableView
