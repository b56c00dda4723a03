#include "terrain/shell/ShellHooks.h"

#include "terrain/shell/INIFileRemoteInitializer.h"
#include "terrain/shell/NetworkStartPage.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QUrl>

ShellHooks& shellHooks()
{
    static ShellHooks hooks = [] {
        ShellHooks defaults;
        defaults.runDialog = [](QDialog& dialog) { return dialog.exec(); };
        defaults.openUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
        return defaults;
    }();
    return hooks;
}

int runDialog(QDialog& dialog)
{
    const std::function<int(QDialog&)>& run = shellHooks().runDialog;
    return run ? run(dialog) : dialog.exec();
}

bool openExternalUrl(const QUrl& address, QWidget* parent)
{
    if (!address.isValid() || address.scheme().isEmpty()) {
        logging::warning(1) << "not opening the invalid address '" << address.toString().toStdString() << "'";
        return false;
    }
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        QMessageBox question(QMessageBox::Question, QCoreApplication::translate("ExternalLink", "Adresse öffnen"),
            QCoreApplication::translate("ExternalLink",
                "Die Konfiguration möchte eine Adresse öffnen, die keine Webseite ist:\n\n%1\n\n"
                "Soll sie mit dem zugehörigen Programm geöffnet werden?")
                .arg(address.toDisplayString()),
            QMessageBox::Yes | QMessageBox::No, parent);
        question.setDefaultButton(QMessageBox::No);
        if (runDialog(question) != QMessageBox::Yes) {
            logging::warning(1) << "the user did not open the address '" << address.toString().toStdString() << "'";
            return false;
        }
    }
    const std::function<bool(const QUrl&)>& open = shellHooks().openUrl;
    if (!open || !open(address)) {
        logging::error() << "the desktop could not open '" << address.toString().toStdString() << "'";
        return false;
    }
    return true;
}
