#pragma once
// How the program runs its dialogs and hands addresses to the desktop, in one
// process-wide record of replaceable functions:
//
// - runDialog runs a dialog modally (default: QDialog::exec). Tests replace
//   it to look at a dialog and answer it without a nested event loop. With
//   the environment variable VELMAROK_ANSWER_DIALOGS set, the default shows
//   the dialog, prints "dialog: TITLE: TEXTS" on standard output and closes
//   it at once (a message box with its escape button, else rejected): the
//   program's own tests answer its dialogs that way.
// - editText edits a text in the program's text editor dialog (the main
//   window's layer installs it; the dialog lives above this one). Without
//   it nothing is edited.
// - openUrl hands an address to the desktop (default: QDesktopServices).
//   Nothing calls it directly: openExternalUrl checks the address first.
// - installUpdate offers the downloaded update for installation and starts
//   the update launcher when the user agrees (the shell installs the update
//   checker's question and launcher); true when the launcher was started and
//   the program is to end. Without it nothing is installed.
//
// Set during start-up (or by a test before it starts the shell); GUI thread
// only.

#include <functional>

class QDialog;
class QString;
class QUrl;
class QWidget;

struct DialogHooks {
    std::function<int(QDialog&)> runDialog;
    std::function<bool(const QUrl&)> openUrl;
    // (title, text in and out, HTML or plain, parent): true when accepted.
    std::function<bool(const QString&, QString&, bool, QWidget*)> editText;
    std::function<bool(QWidget*)> installUpdate;
};

// The process-wide record, with the defaults above.
DialogHooks& dialogHooks();

// Runs the dialog through dialogHooks().runDialog; its result code.
int runDialog(QDialog& dialog);
// Edits the text through dialogHooks().editText; false (logged) without one
// or when the user cancelled, the text then unchanged.
bool editTextInDialog(const QString& title, QString& text, bool html, QWidget* parent = nullptr);
// Offers the downloaded update through dialogHooks().installUpdate; false
// (logged) without one or when no launcher was started.
bool installDownloadedUpdate(QWidget* parent = nullptr);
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
// not opened (refused, invalid, or the desktop had no handler); when the
// desktop had no handler the user is told so (showOpenFailure).
bool openExternalUrl(const QUrl& address, QWidget* parent = nullptr);
// Opens a file the program has just written (a document the user asked
// for) with the desktop's program for it, without a question; when the
// desktop has none the user is told so (showOpenFailure). False then.
bool openWrittenFile(const QString& path, QWidget* parent = nullptr);
// Tells the user that the desktop could not open the address, with the
// address (for a local file its path) to open by hand.
void showOpenFailure(const QUrl& address, QWidget* parent = nullptr);
