/*
 * Routes dialogs and addresses through one process-wide record of functions. runDialog calls the
 * record's runner; the default one first lets the environment variable answer the dialog and only
 * otherwise starts a modal loop. The two functions that open something call the record's openUrl
 * and, on failure, log and pass on to showOpenFailure, which comes back to runDialog unless nobody
 * would see the message. The environment is read again at every call, so no answering state is
 * cached.
 */
#include "terrain/base/DialogHooks.h"

#include "foundation/Log.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The texts a dialog shows, in the order of its labels: what the answering
// hook prints.
QString shownTexts(const QDialog& dialog)
{
    QStringList texts;
    // isVisibleTo asks whether the label would show once the dialog does, so labels hidden on
    // purpose are left out of the output.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&dialog) && !label->text().isEmpty())
            texts << label->text();
    }
    // Line breaks become spaces so that the texts stay on the dialog's single output line.
    return texts.join(QStringLiteral(" | ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// With VELMAROK_ANSWER_DIALOGS set (for the program's own tests), a dialog is
// shown, its title and texts are printed on the terminal's standard output
// as "dialog: TITLE: TEXTS" (and, when the value names a folder, its picture
// is saved there as dialog-N.png), and it is closed at once: with its escape
// button (a message box) or rejected. Without it, or where no one could
// answer a dialog (the offscreen and minimal platforms), -1 (not handled).
int answerDialogItself(QDialog& dialog)
{
    const char* answer = std::getenv("VELMAROK_ANSWER_DIALOGS");
    if (!answer || !*answer)
        return -1;
    announceDialog(dialog);
    int result = QDialog::Rejected;
    // A message box reports the code of a button, not Accepted or Rejected, so the result has to
    // be one its caller compares with. Without an escape button the default button counts, and
    // without either Ok. The question in openExternalUrl therefore comes out as No, and the
    // address stays closed.
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        QAbstractButton* escape = box->escapeButton() ? box->escapeButton() : static_cast<QAbstractButton*>(box->defaultButton());
        result = escape ? int(box->standardButton(escape)) : int(QMessageBox::Ok);
    }
    // Closes the dialog that announceDialog left open and stores the same result in it that the
    // caller gets.
    dialog.done(result);
    return result;
}

} // namespace

void announceDialog(QDialog& dialog)
{
    const char* answer = std::getenv("VELMAROK_ANSWER_DIALOGS");
    if (!answer || !*answer)
        return;
    // Shown without a modal loop; the pending events are then processed so that the dialog is laid
    // out and painted before its texts are read and its picture taken.
    dialog.show();
    QCoreApplication::processEvents();
    // A folder as the value: the dialog's picture is kept there too.
    const QString folder = QString::fromLocal8Bit(answer);
    if (QFileInfo(folder).isDir()) {
        // Counts for the whole process, starting with dialog-1.png, and only dialogs announced
        // with a folder as the value.
        static int shown = 0;
        dialog.grab().save(QDir(folder).filePath(QStringLiteral("dialog-%1.png").arg(++shown)));
    }
    const std::string line = "dialog: " + dialog.windowTitle().toStdString() + ": " + shownTexts(dialog).toStdString();
    std::fprintf(stdout, "%s\n", line.c_str());
    // Output to a pipe is usually buffered; the flush lets a reading test see the line at once,
    // even if the program ends abnormally later.
    std::fflush(stdout);
}

bool dialogsCanBeAnswered()
{
    const char* answer = std::getenv("VELMAROK_ANSWER_DIALOGS");
    if (answer && *answer)
        return true;
    // The name is empty as long as no QGuiApplication exists, and then no dialog can be answered
    // either.
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

namespace {

int runDialogModally(QDialog& dialog)
{
    // A negative value means not handled. Button codes and Rejected (0) are not negative, so they
    // end the call here without a modal loop.
    const int answered = answerDialogItself(dialog);
    return answered >= 0 ? answered : dialog.exec();
}

// Whether a message shown now would reach somebody: the user, the answering
// hook, or a runner that a test put in place of the modal one.
bool messageCanBeShown()
{
    using Runner = int (*)(QDialog&);
    // target gives a pointer only when the record holds a plain function pointer of this type. For
    // a lambda it is null, which counts as a replaced runner; a plain function counts as one when
    // it differs from the default.
    const Runner* runner = dialogHooks().runDialog.target<Runner>();
    return dialogsCanBeAnswered() || !runner || *runner != &runDialogModally;
}

} // namespace

DialogHooks& dialogHooks()
{
    // Built on the first call and then shared; callers change it through the returned reference.
    // editText and installUpdate start out empty, which their callers below test before use.
    static DialogHooks hooks = [] {
        DialogHooks defaults;
        defaults.runDialog = &runDialogModally;
        defaults.openUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
        return defaults;
    }();
    return hooks;
}

int runDialog(QDialog& dialog)
{
    const std::function<int(QDialog&)>& run = dialogHooks().runDialog;
    // An emptied runDialog falls back to plain exec, which also bypasses the answering through the
    // environment variable.
    return run ? run(dialog) : dialog.exec();
}

bool editTextInDialog(const QString& title, QString& text, bool html, QWidget* parent)
{
    const auto& edit = dialogHooks().editText;
    if (!edit) {
        logging::warning(logging::Important) << "no text editor to edit '" << title.toStdString() << "'";
        return false;
    }
    // The editor gets the caller's string itself, so an accepted edit is written straight into it.
    return edit(title, text, html, parent);
}

bool installDownloadedUpdate(QWidget* parent)
{
    const auto& install = dialogHooks().installUpdate;
    if (!install) {
        logging::warning(logging::Important) << "no update installation in this program";
        return false;
    }
    return install(parent);
}

bool openExternalUrl(const QUrl& address, QWidget* parent)
{
    // A relative address such as page.html is valid to QUrl but has no scheme, so no handler could
    // be chosen for it; it is refused before any question.
    if (!address.isValid() || address.scheme().isEmpty()) {
        logging::warning(logging::Important)
            << "not opening the invalid address '" << address.toString().toStdString() << "'";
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
        // With No as the default, pressing Enter does not open the address by accident.
        question.setDefaultButton(QMessageBox::No);
        // Anything but Yes refuses, including closing the question with Escape.
        if (runDialog(question) != QMessageBox::Yes) {
            logging::warning(logging::Important)
                << "the user did not open the address '" << address.toString().toStdString() << "'";
            return false;
        }
    }
    const std::function<bool(const QUrl&)>& open = dialogHooks().openUrl;
    // An empty openUrl counts as a desktop that has no handler: same log entry, same message, same
    // false.
    if (!open || !open(address)) {
        logging::error() << "the desktop could not open '" << address.toString().toStdString() << "'";
        showOpenFailure(address, parent);
        return false;
    }
    return true;
}

bool openWrittenFile(const QString& path, QWidget* parent)
{
    // A relative path is resolved against the current directory first, since the desktop's program
    // needs a full path, and showOpenFailure shows that full path to the user.
    const QUrl address = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const std::function<bool(const QUrl&)>& open = dialogHooks().openUrl;
    if (!open || !open(address)) {
        logging::error() << "the desktop could not open the file '" << path.toStdString() << "'";
        showOpenFailure(address, parent);
        return false;
    }
    return true;
}

void showOpenFailure(const QUrl& address, QWidget* parent)
{
    QString text;
    // Three texts: a local file is shown as a path with the platform's separators, a web address
    // blames a missing browser, any other scheme a missing program.
    if (address.isLocalFile()) {
        text = QCoreApplication::translate("ExternalLink",
            "Die Datei konnte nicht geöffnet werden: auf diesem Rechner ist kein Programm eingerichtet, das sie "
            "öffnet.\n\nBitte öffnen Sie sie von Hand:\n%1")
                   .arg(QDir::toNativeSeparators(address.toLocalFile()));
    } else {
        const QString scheme = address.scheme().toLower();
        const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        text = (web ? QCoreApplication::translate("ExternalLink",
                    "Die Adresse konnte nicht geöffnet werden: auf diesem Rechner ist kein Browser eingerichtet."
                    "\n\nBitte öffnen Sie sie von Hand:\n%1")
                    : QCoreApplication::translate("ExternalLink",
                        "Die Adresse konnte nicht geöffnet werden: auf diesem Rechner ist kein Programm dafür "
                        "eingerichtet.\n\nBitte öffnen Sie sie von Hand:\n%1"))
                   .arg(address.toDisplayString());
    }
    // On a platform without a screen the default runner would wait in exec for an answer that
    // cannot come, so the text goes to the log instead.
    if (!messageCanBeShown()) {
        logging::warning(logging::Important) << "nobody to tell: " << text.toStdString();
        return;
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("ExternalLink", "Öffnen nicht möglich"), text,
        QMessageBox::Ok, parent);
    // The address can be copied from the message.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    runDialog(box);
}
