#pragma once
// What the shell asks of the network client and the pages of the user
// interface, in one process-wide record of replaceable functions (the dialog
// runner and the desktop's address opener are terrain/base/DialogHooks.h):
//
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

#include "terrain/base/DialogHooks.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class INIFileRemoteInitializer;
class NetworkStartPage;
class QSize;
class QUrl;

struct ShellHooks {
    std::function<NetworkStartPage*()> createStartPage;
    std::function<std::unique_ptr<INIFileRemoteInitializer>(const QString& failureMessage)> createRemoteInitializer;
    std::function<void(const QUrl& address, const QString& title, const QSize& size, const std::string& closePattern)>
        showUpdatePage;
};

// The process-wide record, with the defaults above.
ShellHooks& shellHooks();
