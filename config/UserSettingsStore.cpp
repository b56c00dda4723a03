/*
 * Holds the user's preferences in memory for the whole process, fills them from a QSettings store
 * and writes them back together. The first access creates the store under the configured vendor
 * and application names and loads it; accessors then work on the members until save() writes them
 * out. Some values live elsewhere: the follow-path view in its own singleton, flight height and
 * field of view in the INI store, and section values in their modules, so load() changes state
 * outside this object. The saved proxy and languages also feed the proxy candidates and the
 * language chosen for a server collection.
 */
#include "config/UserSettingsStore.h"
#include "config/NetworkSettings.h"

#include "config/EngineWidgetSettings.h"
#include "config/FollowPathSettings.h"
#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "config/IniParameter.h"
#include "config/LanguageManager.h"
#include "config/ProxySettingsReader.h"
#include "config/StartConfiguration.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsSection.h"
#include "config/UserUpdateSettingsQt.h"
#include "foundation/Log.h"
#include "config/ConfigKeys.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string>& serverCollectionId = networkServerCollectionIdKey;
const IniParameter<std::string>& proxyServerName = networkProxyServerNameKey;
const IniParameter<int>& proxyServerPort = networkProxyServerPortKey;

// Language id that asks the language manager for its default language.
constexpr int kDefaultLanguage = LanguageManagement::DEFAULT;

// The parameter's value, or its default with an error line when the INI text
// cannot be converted: settings must stay usable with a misspelt entry.
template <typename T> T read(const IniParameter<T>& parameter)
{
    // Only std::runtime_error counts as a failed conversion; any other exception passes on to the
    // caller.
    try {
        return parameter.get();
    } catch (const std::runtime_error& e) {
        logging::error() << "UserSettingsStore: " << e.what() << "; the default is taken";
        return parameter.defaultValue();
    }
}

std::unique_ptr<UserSettingsStore>& currentStore()
{
    static std::unique_ptr<UserSettingsStore> store;
    return store;
}

std::vector<UserSettingsSection*>& sections()
{
    // The list does not own the sections and outlives each store: after destroy() or create() the
    // next store loads the same ones. A registered section must therefore stay alive as long as
    // any store may load or save.
    static std::vector<UserSettingsSection*> list;
    return list;
}

QString q(const char* text)
{
    return QString::fromLatin1(text);
}
QString q(const std::string& text)
{
    // Texts go out as UTF-8 with an explicit length and return through s(), which yields UTF-8
    // too, so host names and paths with other than ASCII letters survive the round trip.
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
}
std::string s(const QVariant& value)
{
    return value.toString().toStdString();
}

} // namespace

// ---- process-wide access ----

UserSettingsStore& UserSettingsStore::instance()
{
    std::unique_ptr<UserSettingsStore>& store = currentStore();
    if (!store) {
        // The owner is filled before load() runs, so a section that calls instance() while loading
        // gets this object and does not start a second one.
        store = std::make_unique<UserSettingsStore>(read(keys::registryVendor), read(keys::registryAppName));
        store->load();
    }
    return *store;
}

UserSettingsStore& UserSettingsStore::create(const std::string& organisation, const std::string& application)
{
    std::unique_ptr<UserSettingsStore>& store = currentStore();
    // The old store goes first, so its settings are synced before the new one opens what may be
    // the same file. References obtained from instance() earlier are invalid from here on.
    store.reset();
    store = std::make_unique<UserSettingsStore>(organisation, application);
    store->load();
    return *store;
}

void UserSettingsStore::destroy()
{
    // Dropping the store syncs what QSettings already holds but does not call save(), so member
    // values changed since the last save are lost.
    currentStore().reset();
}

bool UserSettingsStore::exists()
{
    return currentStore() != nullptr;
}

void UserSettingsStore::addSection(UserSettingsSection* section)
{
    std::vector<UserSettingsSection*>& list = sections();
    // A section listed twice would be loaded and saved twice, so a repeated registration is
    // ignored, as is null.
    if (!section || std::find(list.begin(), list.end(), section) != list.end())
        return;
    list.push_back(section);
    // A store that has already loaded will not come back for a new section, so the section reads
    // its keys at once. Without a store it waits for the first load(), and none is created here.
    if (currentStore())
        section->load(*currentStore()->m_settings);
}

bool UserSettingsStore::useUserSettings()
{
    return read(keys::useUserSettings);
}

void UserSettingsStore::saveAtOrderlyEnd()
{
    if (!useUserSettings())
        return;
    // A store not used so far is created and loaded at this point, so that save() writes back the
    // stored values and not mere defaults. With user settings switched off the method has already
    // returned, and no store is created.
    UserSettingsStore& store = instance();
    // Set before save(), which writes the flag together with everything else.
    store.setSuccessfulSession(true);
    store.save();
}

// The OSD format and height datum start with the configured values; load() replaces them only when
// the user's own are stored.
UserSettingsStore::UserSettingsStore(const std::string& organisation, const std::string& application)
    : m_settings(std::make_unique<UserScopeSettings>(organisation, application))
    , m_updateSettings(std::make_unique<UserUpdateSettingsQt>(*m_settings))
    , m_osdFormat(StartConfiguration::instance().osdFormat)
    , m_osdHeightDatum(StartConfiguration::instance().osdHeightDatum)
{
    // The factor 1.0 stays in place on each axis when no speeds are stored or the stored text
    // holds no number.
    m_userSpeed.fill(1.0);
}

UserSettingsStore::~UserSettingsStore() = default;

// ---- small accessors ----

double UserSettingsStore::userSpeed(int index) const
{
    // The check comes before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= static_cast<int>(m_userSpeed.size()))
        throw std::out_of_range("UserSettingsStore::userSpeed: axis " + std::to_string(index));
    return m_userSpeed[static_cast<std::size_t>(index)];
}

void UserSettingsStore::setUserSpeed(int index, double value)
{
    if (index < 0 || index >= static_cast<int>(m_userSpeed.size()))
        throw std::out_of_range("UserSettingsStore::setUserSpeed: axis " + std::to_string(index));
    m_userSpeed[static_cast<std::size_t>(index)] = value;
}

std::string UserSettingsStore::directory(int index) const
{
    // Uses find() because operator[] would add an empty entry for an unknown index, and save()
    // would then write that entry for 0 or 1.
    auto it = m_directories.find(index);
    return it == m_directories.end() ? std::string() : it->second;
}

void UserSettingsStore::writeIntBytes(const QString& key, std::int32_t value)
{
    // The bytes are stored lowest first whatever the machine's own order: 258 becomes 02 01 00 00.
    // Going through the unsigned type keeps the shifts well defined for negative values, so -1
    // becomes four FF bytes.
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4] = { static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
        static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF) };
    m_settings->setValue(key, QByteArray(bytes, 4));
}

std::int32_t UserSettingsStore::readIntBytes(const QString& key, std::int32_t defaultValue) const
{
    if (!m_settings->contains(key))
        return defaultValue;
    const QByteArray bytes = m_settings->value(key).toByteArray();
    // A shorter array cannot be a whole number and gives the default; of a longer one only the
    // first four bytes count.
    if (bytes.size() < 4)
        return defaultValue;
    std::uint32_t u = 0;
    // Starts at the highest byte, so 02 01 00 00 builds up 0, 0, 1 and then 258. Without the
    // unsigned cast a byte of 0x80 or more would be sign-extended and overwrite the bits above it.
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(u);
}

std::string UserSettingsStore::encodePassword(const std::string& password)
{
    // Whichever of encoding and decoding comes first sees to the installation, so load() and
    // save() need no set-up by the caller.
    if (!iniCiphersInstalled())
        installIniCiphers();
    std::string data = password;
    // The cipher works in place on the copy and is given the length, so the result is as long as
    // the password. An empty password passes length 0.
    iniCipherTable.pair1.encode(
        reinterpret_cast<unsigned char*>(&data[0]), data.size(), iniCipherSettings().proxyPasswordKeyWord);
    return data;
}

std::string UserSettingsStore::decodePassword(const std::string& stored)
{
    if (!iniCiphersInstalled())
        installIniCiphers();
    std::string data = stored;
    // Has to use the same pair and key word as encodePassword(); changing only one side would make
    // passwords already saved unreadable.
    iniCipherTable.pair1.decode(
        reinterpret_cast<unsigned char*>(&data[0]), data.size(), iniCipherSettings().proxyPasswordKeyWord);
    return data;
}

// ---- load ----

void UserSettingsStore::load()
{
    // An absent key leaves the member it belongs to unchanged, except for the session flag at the
    // end, which then becomes true. The maps are added to and not cleared, so entries already in
    // memory stay unless the store has the same key.
    QSettings& st = *m_settings;

    if (st.contains(q("UserSettingParams")))
        m_userSettingParams = readIntBytes(q("UserSettingParams"), 0);

    if (st.contains(q("UserSpeed"))) {
        std::istringstream in(s(st.value(q("UserSpeed"))));
        // The classic locale fixes the decimal point, as in save(); with a global locale that uses
        // a comma, "1.5" could be misread.
        in.imbue(std::locale::classic());
        bool extracted = false;
        double last = 0.0;
        for (double& factor : m_userSpeed) {
            double value;
            // A failed read may set value to 0, which is why the last good number is kept apart.
            // The text "1.5 2" gives the first axis 1.5 and the second and any later one 2.
            if (in >> value) {
                last = value;
                extracted = true;
            }
            // After a failed extraction every later axis takes the last
            // number read; with none at all the factors stay as they were.
            if (extracted)
                factor = last;
        }
    }

    if (st.contains(q("UpdatePaths"))) {
        // Unlike the maps, the list is replaced as a whole, since appending would double the paths
        // on a second load(). Empty pieces are dropped: "a;;b" gives two paths.
        m_updatePaths.clear();
        const QStringList pieces = st.value(q("UpdatePaths")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& piece : pieces)
            m_updatePaths.push_back(piece.toStdString());
    }

    // Keys up to endGroup() are relative to the group, so "Name" means "ProxySettings/Name". A
    // missing endGroup() would push all later keys one level down.
    st.beginGroup(q("ProxySettings"));
    if (st.contains(q("Name")))
        m_proxy.host = s(st.value(q("Name")));
    // Text that is no number gives port 0, which usableProxy() rejects later.
    if (st.contains(q("ProxyPort")))
        m_proxy.port = st.value(q("ProxyPort")).toUInt();
    if (st.contains(q("UseProxy")))
        m_proxy.useProxy = st.value(q("UseProxy")).toBool();
    if (st.contains(q("UseAuthentification")))
        m_proxy.useAuthentication = st.value(q("UseAuthentification")).toBool();
    if (st.contains(q("UserName")))
        m_proxy.userName = s(st.value(q("UserName")));
    if (st.contains(q("Password"))) {
        const QByteArray stored = st.value(q("Password")).toByteArray();
        // The length is passed along because enciphered bytes may include a zero, at which a plain
        // C string would end.
        m_proxy.password = decodePassword(std::string(stored.constData(), static_cast<std::size_t>(stored.size())));
    }
    st.endGroup();

    st.beginGroup(q("ShowInstalledProducts"));
    // The key names are the decimal ids that save() writes with QString::number().
    for (const QString& key : st.childKeys())
        m_showInstalledProducts[key.toUInt()] = st.value(key).toBool();
    st.endGroup();

    st.beginGroup(q("SelectedEditions"));
    for (const QString& key : st.childKeys())
        m_selectedEditions[key.toUInt()] = s(st.value(key));
    st.endGroup();

    st.beginGroup(q("Directories"));
    if (st.contains(q("GPXImportDirectory")))
        m_directories[0] = s(st.value(q("GPXImportDirectory")));
    if (st.contains(q("ImageImportDirectory")))
        m_directories[1] = s(st.value(q("ImageImportDirectory")));
    st.endGroup();

    st.beginGroup(q("PostInstallDone"));
    for (const QString& key : st.childKeys())
        m_postInstallDone[key.toStdString()] = st.value(key).toUInt();
    st.endGroup();

    st.beginGroup(q("LanguageSettings"));
    for (const QString& key : st.childKeys())
        m_languageSettings[key.toStdString()] = s(st.value(key));
    st.endGroup();

    // When the field of view is not adjustable, a stored one is ignored and the INI value stays in
    // force; save() applies the same condition.
    const bool fovAdjustable = read(keys::adjustableFov);
    FollowPathSettings& followPath = FollowPathSettings::instance();
    st.beginGroup(q("FollowPath"));
    // This value and the field of view go into the INI store and not into a member, so code that
    // reads those parameters gets the user's choice. save() fetches them from there again.
    if (st.contains(q("FlightHeight")))
        ini_parameters::set(INIFile::instance(), keys::followPathMinFlightHeight, st.value(q("FlightHeight")).toFloat());
    if (fovAdjustable && st.contains(q("FieldOfView")))
        ini_parameters::set(
            INIFile::instance(), keys::fieldOfView(), static_cast<float>(st.value(q("FieldOfView")).toDouble()));
    if (st.contains(q("Yaw")))
        followPath.viewYaw = st.value(q("Yaw")).toFloat();
    if (st.contains(q("Pitch")))
        followPath.viewPitch = st.value(q("Pitch")).toFloat();
    if (st.contains(q("HeightOffset")))
        followPath.cameraHeightOffset = st.value(q("HeightOffset")).toFloat();
    if (st.contains(q("Speed")))
        followPath.flightSpeed = st.value(q("Speed")).toFloat();
    if (st.contains(q("FullFlightTime")))
        followPath.flightDuration = st.value(q("FullFlightTime")).toFloat();
    if (st.contains(q("SpeedUnit")))
        followPath.speedUnit = st.value(q("SpeedUnit")).toInt();
    if (st.contains(q("SpeedType")))
        followPath.speedType = st.value(q("SpeedType")).toInt();
    st.endGroup();

    // Sections run with no group open and see the store from its root. Each must close the groups
    // it opens, or the keys read after it would be looked up in the wrong place.
    for (UserSettingsSection* section : sections())
        section->load(st);

    if (st.contains(q("OSDFormat")))
        m_osdFormat = st.value(q("OSDFormat")).toInt();
    if (st.contains(q("OSDHeightDatum")))
        m_osdHeightDatum = st.value(q("OSDHeightDatum")).toInt();

    m_updateSettings->load();

    // A store without the flag, as on a first run, counts as having ended well.
    m_successfulSession = st.contains(q("SuccessfulSession")) ? st.value(q("SuccessfulSession")).toBool() : true;
}

// ---- save ----

void UserSettingsStore::save()
{
    QSettings& st = *m_settings;

    if (m_saveHook) {
        // The hook may empty the whole object before it writes its groups.
        // What it removed of other parts' keys is put back: only its own
        // keys are its to drop.
        QHash<QString, QVariant> before;
        // No group is open here, so allKeys() returns full names such as "ProxySettings/Name", the
        // form in which they are compared and put back below.
        for (const QString& key : st.allKeys())
            before.insert(key, st.value(key));
        // The hook runs before the members are written, so whatever it does to their keys is
        // overwritten afterwards. The loop below restores only missing keys; a foreign value that
        // the hook changed stays changed.
        m_saveHook(*m_settings);
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            if (!EngineWidgetSettings::isOwnKey(it.key()) && !st.contains(it.key()))
                st.setValue(it.key(), it.value());
    }

    writeIntBytes(q("UserSettingParams"), m_userSettingParams);

    {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        // The stream's default precision keeps six significant digits: 1.2345678 is stored as
        // 1.23457. The blank after each number is what load() separates them by.
        for (double factor : m_userSpeed)
            out << factor << ' ';
        st.setValue(q("UserSpeed"), q(out.str()));
    }

    if (m_updatePaths.empty()) {
        // An emptied list has to remove its key; left alone, the old paths would come back at the
        // next load().
        st.remove(q("UpdatePaths"));
    } else {
        std::string joined;
        // The separator goes before every path but the first, so "a" and "b" become "a;b", which
        // load() splits again.
        for (std::size_t i = 0; i < m_updatePaths.size(); ++i)
            joined += (i ? ";" : "") + m_updatePaths[i];
        st.setValue(q("UpdatePaths"), q(joined));
    }

    st.beginGroup(q("ProxySettings"));
    st.setValue(q("Name"), q(m_proxy.host));
    st.setValue(q("ProxyPort"), m_proxy.port);
    st.setValue(q("UseProxy"), m_proxy.useProxy);
    st.setValue(q("UseAuthentification"), m_proxy.useAuthentication);
    st.setValue(q("UserName"), q(m_proxy.userName));
    // Enciphered bytes, kept as a byte array: as text they would not survive
    // the toolkit's UTF-8 reading.
    const std::string encoded = encodePassword(m_proxy.password);
    st.setValue(q("Password"), QByteArray(encoded.data(), static_cast<int>(encoded.size())));
    st.endGroup();

    st.beginGroup(q("ShowInstalledProducts"));
    // The group is not cleared first: ids in the store that the map lacks keep their values. The
    // same holds for the editions, post-install and language groups.
    for (const auto& entry : m_showInstalledProducts)
        st.setValue(QString::number(entry.first), entry.second);
    st.endGroup();

    st.beginGroup(q("SelectedEditions"));
    for (const auto& entry : m_selectedEditions)
        st.setValue(QString::number(entry.first), q(entry.second));
    st.endGroup();

    st.beginGroup(q("Directories"));
    // Only indexes 0 and 1 have a key; a directory under any other index lasts only as long as
    // this object.
    for (const auto& entry : m_directories) {
        if (entry.first == 0)
            st.setValue(q("GPXImportDirectory"), q(entry.second));
        else if (entry.first == 1)
            st.setValue(q("ImageImportDirectory"), q(entry.second));
    }
    st.endGroup();

    st.beginGroup(q("PostInstallDone"));
    for (const auto& entry : m_postInstallDone)
        st.setValue(q(entry.first), entry.second);
    st.endGroup();

    st.beginGroup(q("LanguageSettings"));
    if (read(networkActiveKey)) {
        const LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
        // Records the current language under the configured server collection, where
        // applyServerCollection() looks it up. The languages of other collections stay in the map
        // and are written along with it.
        m_languageSettings[read(serverCollectionId)] = languages.codeOf(languages.currentLanguage());
    }
    for (const auto& entry : m_languageSettings)
        st.setValue(q(entry.first), q(entry.second));
    st.endGroup();

    const FollowPathSettings& followPath = FollowPathSettings::instance();
    st.beginGroup(q("FollowPath"));
    st.setValue(q("FlightHeight"), read(keys::followPathMinFlightHeight));
    // When not adjustable, the key is left alone, so a field of view the user saved earlier is
    // still there once adjusting is allowed again.
    if (read(keys::adjustableFov))
        st.setValue(q("FieldOfView"), static_cast<double>(read(keys::fieldOfView())));
    st.setValue(q("Yaw"), followPath.viewYaw);
    st.setValue(q("Pitch"), followPath.viewPitch);
    st.setValue(q("HeightOffset"), followPath.cameraHeightOffset);
    st.setValue(q("Speed"), followPath.flightSpeed);
    st.setValue(q("SpeedUnit"), followPath.speedUnit);
    st.setValue(q("FullFlightTime"), followPath.flightDuration);
    st.setValue(q("SpeedType"), followPath.speedType);
    st.endGroup();

    for (const UserSettingsSection* section : sections())
        section->save(st);

    st.setValue(q("OSDFormat"), m_osdFormat);
    st.setValue(q("OSDHeightDatum"), m_osdHeightDatum);

    // Has to come before the final sync so that its values reach the disk in the same write.
    m_updateSettings->save();

    st.setValue(q("SuccessfulSession"), m_successfulSession);
    st.setValue(q("RecentlyOpenedFile"), q(m_recentlyOpenedFile));

    // The calls above hand their values to QSettings; this one writes them to disk and restricts
    // the file's permissions. A value set after it would wait for a later sync. A failure is only
    // logged, and the members keep their values.
    if (!m_settings->syncPrivate())
        logging::warning(logging::Normal)
            << "UserSettingsStore::save: the settings could not be written to " << m_settings->fileName().toStdString();
}

// ---- proxies and languages ----

std::vector<ProxySetting> UserSettingsStore::proxyCandidates() const
{
    std::vector<ProxySetting> candidates;
    const INIFile& ini = INIFile::instance();
    // A proxy in the INI store needs both name and port, and then it displaces the saved one even
    // when its port is out of range. With port 70000 the configured proxy is skipped with a
    // warning and the user's saved proxy is not tried either.
    if (ini_parameters::has(ini, proxyServerName) && ini_parameters::has(ini, proxyServerPort)) {
        const int port = read(proxyServerPort);
        if (port > 0 && port <= 65535) {
            ProxySetting configured;
            configured.useProxy = true;
            configured.host = read(proxyServerName);
            configured.port = static_cast<unsigned>(port);
            candidates.push_back(configured);
        } else {
            logging::warning(logging::Normal) << "UserSettingsStore::proxyCandidates: NETWORK/PROXY_SERVER_PORT "
                                              << port << " is not a port; the configured proxy is skipped";
        }
    } else if (m_proxy.useProxy) {
        if (usableProxy(m_proxy))
            candidates.push_back(m_proxy);
        else
            logging::warning(logging::Normal) << "UserSettingsStore::proxyCandidates: the saved proxy '" << m_proxy.host
                                              << ":" << m_proxy.port << "' has no host or no valid port; it is skipped";
    }
    // Added on every path, so the list is never empty. It stands after the configured or saved
    // proxy and before those found on the system.
    candidates.push_back(ProxySetting());
    for (ProxySetting& system : ProxySettingsReader::createAll()) {
        if (usableProxy(system))
            candidates.push_back(std::move(system));
        else
            logging::warning(logging::Normal)
                << "UserSettingsStore::proxyCandidates: the proxy '" << system.host << ":" << system.port
                << "' read from " << system.source << " has no host or no valid port; it is skipped";
    }
    return candidates;
}

bool UserSettingsStore::usableProxy(const ProxySetting& proxy)
{
    // An entry that uses no proxy passes without host or port. Otherwise a host is required and a
    // port such as 8080; 0 and 65536 fail.
    return !proxy.useProxy || (!proxy.host.empty() && proxy.port >= 1 && proxy.port <= 65535);
}

int UserSettingsStore::applyServerCollection() const
{
    if (!read(networkActiveKey))
        return kDefaultLanguage;
    // Uses the same key under which save() records the language. A collection not seen before
    // gives the default, and so does a stored code that the language manager does not know.
    auto it = m_languageSettings.find(read(serverCollectionId));
    if (it == m_languageSettings.end())
        return kDefaultLanguage;
    // The id is only returned; switching to that language is left to the caller.
    return LanguageManagement::LanguageManager::instance().idOf(it->second, LanguageManagement::DEFAULT);
}
