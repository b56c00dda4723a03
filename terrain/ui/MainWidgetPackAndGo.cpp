// The main window's Pack&Go "Eigene Daten" entries: the package dialog asks
// for the file; what a package holds is not built yet, and the user is told
// so instead of the dialog closing without a word.
//
// GUI thread only.
#include "terrain/ui/MainWidget.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/ui/PackAndGoDialog.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

void runPackAndGo(bool import)
{
    PackAndGoDialog dialog(nullptr, import);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Pack&Go"),
        QCoreApplication::translate("MainWidget", "Pack&Go-Pakete sind in dieser Version nicht verfügbar."),
        QMessageBox::Ok);
    box.setObjectName(QStringLiteral("packAndGoNotAvailableBox"));
    runDialog(box);
}

} // namespace

void MainWidget::importPackAndGoPackage()
{
    runPackAndGo(true);
}

void MainWidget::exportPackAndGoPackage()
{
    runPackAndGo(false);
}
