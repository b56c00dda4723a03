#pragma once
// The update checker as the scene set-up calls it. There is no update list
// to ask yet (no network client): no downloaded update is ever waiting, and
// a check reports success without looking, in the foreground and in the
// background alike.
//
// GUI thread only.

class QObject;

// Whether a downloaded update waits to be installed.
bool downloadedUpdateWaiting();
// Runs the update check; false would stop the start-up.
bool startUpdateChecker(bool background, QObject* receiver);
