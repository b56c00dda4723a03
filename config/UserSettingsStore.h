#pragma once
// The user's own choices that survive a restart: the chosen proxy, the
// language per server collection, shown products and selected editions,
// import directories, post-install markers, the seven navigation speed
// factors, follow-path and OSD settings, whether the last run ended
// cleanly, the last configuration file and the known updates; and the
// sections that modules above keep here (UserSettingsSection: the engine's
// fog and grid).
//
// They live in the user-scope settings of the organisation REGISTRY_VENDOR
// and the application REGISTRY_APPNAME, so each scene configuration can keep
// its own. load() reads everything, save() writes everything (nothing saves
// by itself); the follow-path record, two INI values and the added sections
// are read and written along with the store's own members.
//
// Saving keeps keys that other parts wrote into the settings object (for
// example "Directories/GPXExportDialogDirectory" or the camera's "Reset"
// keys), even when the save hook empties the object. The proxy password is
// stored enciphered, and the settings file is left readable by the user only.
//
// Only one store exists at a time. GUI thread only; no lock.

#include "config/ProxySetting.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UserScopeSettings;
class UserSettingsSection;
class UserUpdateSettingsQt;
class QString;

class UserSettingsStore {
public:
    using SaveHook = std::function<void(UserScopeSettings&)>;

    // The store; when none exists, one is created for the INI names
    // REGISTRY_VENDOR and REGISTRY_APPNAME and loaded.
    static UserSettingsStore& instance();
    // Replaces the store by a new, loaded one for the two names (UTF-8);
    // values of the old store that were not saved are lost.
    static UserSettingsStore& create(const std::string& organisation, const std::string& application);
    // Destroys the store (its settings are written to disk).
    static void destroy();
    // Whether a store exists (instance() would not have to make one).
    static bool exists();

    // Adds a section for the rest of the process (it must live that long;
    // adding one twice does nothing). When a store exists, the section reads
    // its keys from it at once; every later load and save includes it.
    static void addSection(UserSettingsSection* section);

    // The INI switch USE_USER_SETTINGS (default true): whether the clean-run
    // flag is kept at start-up and close.
    static bool useUserSettings();
    // An orderly end of the program (window closed, SIGTERM): with user
    // settings in use, the store is marked a successful session and saved.
    static void saveAtOrderlyEnd();

    UserSettingsStore(const std::string& organisation, const std::string& application);
    ~UserSettingsStore();
    UserSettingsStore(const UserSettingsStore&) = delete;
    UserSettingsStore& operator=(const UserSettingsStore&) = delete;

    void load();
    // Writes everything and puts it on disk.
    void save();

    // For parts that keep keys of their own in the settings object.
    UserScopeSettings& settings() { return *m_settings; }
    // Called first by save() with the settings object (the engine widget's).
    void setSaveHook(SaveHook hook) { m_saveHook = std::move(hook); }

    // Which user-adjustable settings are offered and saved (bit mask, -1 = all).
    int userSettingParams() const { return m_userSettingParams; }
    void setUserSettingParams(int mask) { m_userSettingParams = mask; }

    // Speed factor of input axis 0-6; another index throws std::out_of_range.
    double userSpeed(int index) const;
    void setUserSpeed(int index, double value);

    const std::vector<std::string>& updatePaths() const { return m_updatePaths; }
    void setUpdatePaths(std::vector<std::string> paths) { m_updatePaths = std::move(paths); }

    const std::map<std::string, unsigned>& postInstallDone() const { return m_postInstallDone; }
    void setPostInstallDone(const std::string& marker, unsigned value) { m_postInstallDone[marker] = value; }

    const std::map<unsigned, bool>& showInstalledProducts() const { return m_showInstalledProducts; }
    void setShowInstalledProduct(unsigned productId, bool show) { m_showInstalledProducts[productId] = show; }
    const std::map<unsigned, std::string>& selectedEditions() const { return m_selectedEditions; }
    void setSelectedEdition(unsigned productId, const std::string& edition) { m_selectedEditions[productId] = edition; }

    // Index 0 GPX import, 1 image import; "" when none is stored.
    std::string directory(int index) const;
    void setDirectory(int index, const std::string& path) { m_directories[index] = path; }

    // Language code chosen per server collection id.
    const std::map<std::string, std::string>& languageSettings() const { return m_languageSettings; }

    bool successfulSession() const { return m_successfulSession; }
    void setSuccessfulSession(bool value) { m_successfulSession = value; }

    int osdFormat() const { return m_osdFormat; }
    void setOsdFormat(int code) { m_osdFormat = code; }
    int osdHeightDatum() const { return m_osdHeightDatum; }
    void setOsdHeightDatum(int code) { m_osdHeightDatum = code; }

    const std::string& recentlyOpenedFile() const { return m_recentlyOpenedFile; }
    void setRecentlyOpenedFile(const std::string& path) { m_recentlyOpenedFile = path; }

    ProxySetting proxySetting() const { return m_proxy; }
    void setProxySetting(const ProxySetting& proxy) { m_proxy = proxy; }
    // The ways to reach the server in the order to try them: the proxy the
    // configuration names (NETWORK/PROXY_SERVER_NAME and _PORT), else the
    // user's proxy when switched on; then the direct connection; then the
    // browsers' and the environment's proxies (ProxySettingsReader). A proxy
    // without a host or with a port outside 1 to 65535 is left out, with a
    // warning.
    std::vector<ProxySetting> proxyCandidates() const;
    // Whether a proxy setting can be tried: no proxy, or a host and a port
    // from 1 to 65535.
    static bool usableProxy(const ProxySetting& proxy);

    // The language id chosen for the current server collection (network
    // active), else 7, which asks for the default language.
    int applyServerCollection() const;

    UserUpdateSettingsQt& updateSettings() { return *m_updateSettings; }

    // The mask as 4 little-endian bytes under the key; read back from the
    // first 4 bytes (a shorter value gives the default).
    void writeIntBytes(const QString& key, std::int32_t value);
    std::int32_t readIntBytes(const QString& key, std::int32_t defaultValue) const;

    // The proxy password as it is stored, and back. The cipher routines are
    // installed first when start-up has not done so yet.
    static std::string encodePassword(const std::string& password);
    static std::string decodePassword(const std::string& stored);

private:
    SaveHook m_saveHook;
    std::unique_ptr<UserScopeSettings> m_settings;
    std::int32_t m_userSettingParams = -1;
    std::array<double, 7> m_userSpeed;
    std::vector<std::string> m_updatePaths;
    std::map<std::string, unsigned> m_postInstallDone;
    ProxySetting m_proxy;
    std::map<unsigned, bool> m_showInstalledProducts;
    std::map<unsigned, std::string> m_selectedEditions;
    std::map<int, std::string> m_directories;
    std::map<std::string, std::string> m_languageSettings;
    std::unique_ptr<UserUpdateSettingsQt> m_updateSettings;
    bool m_successfulSession = true;
    std::string m_recentlyOpenedFile;
    int m_osdFormat;
    int m_osdHeightDatum;
};
