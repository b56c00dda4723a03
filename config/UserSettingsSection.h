#pragma once
// A group of per-user settings that a module above config keeps in the
// user settings store (UserSettingsStore::addSection): the store has it
// read its keys whenever the store loads, and write them whenever the store
// saves. The render settings (fog and grid) are one.
//
// GUI thread only, like the store.

class QSettings;

class UserSettingsSection {
public:
    virtual ~UserSettingsSection() = default;
    // Reads the section's keys that are present; absent keys leave the
    // current values.
    virtual void load(QSettings& settings) = 0;
    virtual void save(QSettings& settings) const = 0;
};
