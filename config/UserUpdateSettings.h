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
    // The file's SHA-256 in hexadecimal when the update list names one; a
    // download that does not match it is never kept.
    std::string sha256;

    // "a.b.c.d"
    std::string versionText() const;
    // Reads "a.b.c.d" (four unsigned decimal numbers); false leaves the version as it was.
    bool setVersionText(const std::string& text);
    // Reads a version as an update list writes it, never failing: the text
    // is split at "." into its non-empty parts, missing parts count 0 and
    // parts past the fourth are ignored; each part is read as the C
    // library's atoi reads it (leading digits, 0 without any), so "1.2"
    // gives 1.2.0.0 and "1.2.3.4.5" gives 1.2.3.4.
    void readLooseVersionText(const std::string& text);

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
    // Whether a record of the same version is known.
    bool hasVersion(const UpdateRecord& record) const;

    // Walking from the newest version down: the first update that is
    // downloaded, newer than the running program (runningVersion "a.b.c.d";
    // the program's own file version when empty) and whose file exists.
    bool findInstallableUpdate(UpdateRecord& out, const std::string& runningVersion = std::string()) const;
    // The newest update when it is not downloaded yet; false when there is
    // none or the newest one is downloaded.
    bool getPendingUpdate(UpdateRecord& out) const;

private:
    std::vector<UpdateRecord> m_updates;
};
