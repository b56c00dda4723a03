#pragma once
// What the shell asks of the desktop and of subsystems that are not built
// yet, in one process-wide record of replaceable functions:
//
// - runDialog runs a dialog modally (default: QDialog::exec). Tests replace
//   it to look at a dialog and answer it without a nested event loop. With
//   the environment variable VELMAROK_ANSWER_DIALOGS set, the default shows
//   the dialog, prints "dialog: TITLE: TEXTS" on standard output and closes
//   it at once (a message box with its escape button, else rejected): the
//   program's own tests answer its dialogs that way.
// - openUrl hands an address to the desktop (default: QDesktopServices).
//   Nothing calls it directly: openExternalUrl checks the address first.
// - createStartPage makes the network start page (default: an
//   HTMLConfigSelectionWidget without parent, none where no user could pick
//   from it: the offscreen and minimal platforms, or the answering hook set);
//   when empty or when it makes none there is no start page.
// - createRemoteInitializer makes the remote-configuration request of the
//   network client for the given failure message (default: an
//   INIFileRemoteInitializer with its own connection dialog, whose error
//   report carries the message); when empty the fetch fails.
// - showUpdatePage runs the configuration-update page modally: an HtmlWindow
//   at 0, 0 of the given size showing the address, whose
//   HtmlWidgetCloseOnOpenLink ends the program 5 seconds after a link that
//   matches closePattern is followed (the default); when empty the page is
//   only logged. Links that leave such a page for the
//   desktop go through openExternalUrl.
//
// Set during start-up (or by a test before it starts the shell); GUI thread
// only.

#include <QString>

#include <functional>
#include <memory>
#include <string>

class INIFileRemoteInitializer;
class NetworkStartPage;
class QDialog;
class QSize;
class QUrl;
class QWidget;

struct ShellHooks {
    std::function<int(QDialog&)> runDialog;
    std::function<bool(const QUrl&)> openUrl;
    std::function<NetworkStartPage*()> createStartPage;
    std::function<std::unique_ptr<INIFileRemoteInitializer>(const QString& failureMessage)> createRemoteInitializer;
    std::function<void(const QUrl& address, const QString& title, const QSize& size, const std::string& closePattern)>
        showUpdatePage;
};

// The process-wide record, with the defaults above.
ShellHooks& shellHooks();

// Runs the dialog through shellHooks().runDialog; its result code.
int runDialog(QDialog& dialog);
// With the answering hook set: shows the dialog and prints (and saves) it
// as the hook does, without closing it. For a dialog that closes itself.
void announceDialog(QDialog& dialog);
// Whether a dialog shown now would be answered: by the user (a platform with
// a screen) or by the answering hook above. False on the offscreen and
// minimal platforms, where a modal dialog would wait for ever.
bool dialogsCanBeAnswered();

// Opens an address that came from a configuration or a page with the
// desktop's handler. http and https addresses open at once; any other
// address (a local file, a program, a custom scheme) opens only when the
// user agrees to it in a question that shows the address. False when it was
// not opened (refused, invalid, or the desktop had no handler).
bool openExternalUrl(const QUrl& address, QWidget* parent = nullptr);
