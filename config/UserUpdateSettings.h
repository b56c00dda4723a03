#pragma once
// The program updates the user knows of: one record per update, kept in
// version order. The update checker compares its findings with them; the
// per-user settings load and save them (UserUpdateSettingsQt).

#include <string>
#include <vector>

struct UpdateRecord {
    unsigned version[4] = { 0, 0, 0, 0 };
    std::string date;
    unsigned long long size = 0; // bytes
    std::string name;
    std::string url;
    bool downloaded = false;
    std::string path; // where the download was put

    // "a.b.c.d"
    std::string versionText() const;
    // Reads "a.b.c.d" (four unsigned decimal numbers); false leaves the version as it was.
    bool setVersionText(const std::string& text);

    // Ordered by version alone: the first differing number decides, the
    // smaller one sorts first; equal versions are equal records.
    bool operator<(const UpdateRecord& other) const;
    bool operator==(const UpdateRecord& other) const;
};

class UserUpdateSettings {
public:
    virtual ~UserUpdateSettings();

    virtual void load() = 0;
    virtual void save() = 0;

    // The records in version order.
    const std::vector<UpdateRecord>& updates() const { return m_updates; }
    // Adds the record, or replaces the one of the same version.
    void addUpdate(const UpdateRecord& record);
    void clearUpdates() { m_updates.clear(); }

private:
    std::vector<UpdateRecord> m_updates;
};
