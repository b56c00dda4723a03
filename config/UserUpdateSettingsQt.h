#pragma once
// The known updates in the per-user settings: group "Updates" with one
// sub-group per update, named by its version "a.b.c.d", holding "Date",
// "Size", "Name", "Url", "Downloaded" and "Path".

#include "config/UserUpdateSettings.h"

class UserScopeSettings;

class UserUpdateSettingsQt : public UserUpdateSettings {
public:
    // Keeps the settings object, which must outlive this one.
    explicit UserUpdateSettingsQt(UserScopeSettings& settings);

    // Replaces the records by the stored ones; sub-groups whose name is not
    // a version are skipped with a warning.
    void load() override;
    // Replaces the stored group by the records.
    void save() override;

private:
    UserScopeSettings& m_settings;
};
