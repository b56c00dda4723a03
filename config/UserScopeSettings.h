#pragma once
// The per-user settings of one organisation and application, in the
// toolkit's user scope (on this platform a file below the XDG configuration
// folder). The file may hold a proxy password (enciphered), so every write
// through syncPrivate() and the final write at destruction leave it readable
// by the user only.

#include <QSettings>

#include <string>

class UserScopeSettings : public QSettings {
public:
    // The names are UTF-8.
    UserScopeSettings(const std::string& organisation, const std::string& application);
    ~UserScopeSettings() override;

    // Writes pending changes to disk and sets the file's permissions to
    // owner read and write; false when the write failed.
    bool syncPrivate();
};
