#pragma once
// The request of the real scene configuration from the server, as the
// opening of a configuration uses it. The network client provides the
// request (it reads REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST and
// REMOTE_CONFIG_FILE_COLLECTION, tries each proxy of the per-user settings
// and, when none succeeds, runs its connection dialog with the failure
// message); the shell makes it through shellHooks().createRemoteInitializer.
//
// GUI thread only.

class INIFileRemoteInitializer {
public:
    virtual ~INIFileRemoteInitializer() = default;
    // True when the configuration was received into the process-wide INI
    // store or the connection dialog was accepted; false otherwise.
    virtual bool fetchRemoteScene() = 0;
};
