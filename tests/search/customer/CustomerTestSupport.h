/*
 * Prepares and undoes the surroundings in which a customer service talks to a fake. A test fills
 * the answers through CustomerFake and builds a CustomerEnvironment with the fake's root address,
 * which writes the settings, chooses German, opens the cache and registers it with
 * CustomerPoiDataInterface. Requests can then be checked through the fake's log and counts. The
 * settings, the language, the cache source and XDG_DATA_HOME are shared by the whole process, so
 * two environments must not live at the same time.
 */
#pragma once
// What the customer point-of-interest tests share: the interface languages
// DE and EN, the service settings pointed at the service fake
// (tools/servicefake, its customer service) with a service key, a disk
// cache and a per-user data folder below a temporary folder, and a fresh
// service for each test.

#include "config/INIFile.h"
#include "config/LanguageManager.h"
#include "net/DiskCache.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "tests/QtTestApplication.h"
#include "tests/ServiceFakeProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace customertest {

// Used on both sides: standardAnswers() stores it as the fake's "key" and CustomerEnvironment
// writes it to CUSTOMER/SERVER_KEY, so the two agree unless a test changes one.
constexpr const char* kServerKey = "424242421";

class BothLanguages : public LanguageProvider {
public:
    bool isAvailable(LanguageManagement::LanguageId id, const std::string&) override
    {
        return id == LanguageManagement::DE || id == LanguageManagement::EN;
    }
    LanguageChoice defaultLanguage() override { return { true, LanguageManagement::DE, "DE" }; }
    std::vector<std::string> languageOrder() override { return { "DE", "EN" }; }
};

inline void useLanguage(LanguageManagement::LanguageId id)
{
    // Static, so the provider outlives this call. Setup runs only while English is missing from
    // the manager; later calls just switch the language.
    static BothLanguages provider;
    LanguageManagement::LanguageManager& manager = LanguageManagement::LanguageManager::instance();
    if (!manager.hasLanguage(LanguageManagement::EN))
        manager.setup(provider);
    manager.setLanguage(id);
}

class CustomerFake : public servicefaketest::ServiceFakeProcess {
public:
    CustomerFake()
        : servicefaketest::ServiceFakeProcess({ "customer", "customer/poi", "customer/hover", "customer/search" })
    {
    }
    void put(const QString& name, const QByteArray& content) { answer("customer/" + name, content); }
    void remove(const QString& name) { drop("customer/" + name); }
    std::string requests() const { return readFile("requests.log"); }
    // How often the fake was asked for the command.
    int count(const std::string& command) const
    {
        const std::string counts = readFile("customer/counts.txt");
        // The space belongs to the prefix, so that one command does not match a longer one:
        // "get_toc " finds "get_toc 3" and gives 3, but passes over "get_toc_x 5".
        const std::string prefix = command + " ";
        for (std::size_t at = 0; at < counts.size();) {
            const std::size_t end = counts.find('\n', at);
            const std::string line = counts.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.compare(0, prefix.size(), prefix) == 0)
                return std::stoi(line.substr(prefix.size()));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        // A command without a line, or an empty counts text, counts as never asked.
        return 0;
    }
    // The standard customer: two languages, the chooser lists, a table of
    // contents per language and the records of two hotels and a tour.
    void standardAnswers()
    {
        put("key", kServerKey);
        put("languages.txt", "Language:DE\nLanguage:EN\n");
        for (const char* code : { "DE", "EN" }) {
            const QString c = QString::fromLatin1(code);
            // Only the English names carry the suffix, so a test can tell from "Hotels (en)" which
            // language an entry came from.
            const QByteArray suffix = c == "EN" ? " (en)" : "";
            put("get_category_list_" + c + ".txt", "Id:1;Name:Hotels" + suffix + "\nId:2;Name:Touren" + suffix + "\n");
            put("get_sub_category_list_" + c + ".txt", "Id:12;Name:Wellness" + suffix + "\nId:13;Name:Familie\n");
            put("get_hotel_sub_category_list_" + c + ".txt", "Id:12;Name:Wellness\n");
            put("get_tour_sub_category_list_" + c + ".txt", "Id:31;Name:Gipfel\n");
            put("get_classification_list_" + c + ".txt", "Id:4;Name:4 Sterne\n");
            put("get_city_list_" + c + ".txt", "Id:7;Name:Vennbach\n");
            put("get_toc_" + c + ".txt",
                "Id:101;Name:Rose;GeometryType:Point;category:1;sub_category:12;Timestamp:5\n"
                "Id:102;Name:Alpenblick;GeometryType:Point;category:1;sub_category:13;Timestamp:5\n"
                "Id:201;Name:Gratweg;GeometryType:Path;category:2;Timestamp:5\n");
        }
        // The records have no language in their file name, unlike the lists above: one record per
        // id serves both languages.
        put("poi/101.txt",
            "Id:101;Name:Rose;Geometry:POINT Z (11.40 47.30 2400);category:1;sub_category:12;"
            "Web:http://rose.example/;Timestamp:5");
        put("poi/102.txt", "Id:102;Name:Alpenblick;Geometry:POINT Z (11.42 47.31 2400);category:1;sub_category:13;"
                           "Timestamp:5");
        put("poi/201.txt", "Id:201;Name:Gratweg;Geometry:MULTILINESTRING ((11.40 47.30 2400,11.41 47.31 2450));"
                           "category:2;Timestamp:5");
    }
};

// The service settings, a disk cache and a data folder of the test's own;
// the service made fresh and ended with the test.
class CustomerEnvironment {
public:
    explicit CustomerEnvironment(const std::string& serviceRoot)
    {
        testsupport::qtApplication();
        EXPECT_TRUE(m_dir.isValid());
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. The destructor relies on that difference to unset or restore it.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QDir(m_dir.path()).filePath("data").toUtf8());
        useLanguage(LanguageManagement::DE);
        setKey("CUSTOMER/INFO_URL", serviceRoot + "/cgi-bin/customers.php");
        setKey("CUSTOMER/HOVERIMAGE_URL", serviceRoot + "/cgi-bin/hoverimage.php");
        setKey("CUSTOMER/SERVER_KEY", kServerKey);
        openCache();
        // The lambda looks at m_cache on each call, so reopenCache() and closeCache() take effect
        // without registering again; after closeCache() it yields null.
        CustomerPoiDataInterface::setDiskCacheSource([this] { return m_cache.get(); });
    }
    ~CustomerEnvironment()
    {
        // The service instance ends first, while its cache still exists; then the source, which
        // captures this object, is withdrawn, and only then is the cache closed.
        CustomerPoiDataInterface::destroyInstance();
        CustomerPoiDataInterface::setDiskCacheSource(nullptr);
        m_cache.reset();
        for (const std::string& key : m_keys)
            INIFile::instance().erase(key);
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
    }
    CustomerEnvironment(const CustomerEnvironment&) = delete;
    CustomerEnvironment& operator=(const CustomerEnvironment&) = delete;

    void setKey(const std::string& key, const std::string& value)
    {
        INIFile::instance().setString(key, value);
        m_keys.push_back(key);
    }
    // The key stays in m_keys, so the destructor erases it once more.
    void eraseKey(const std::string& key) { INIFile::instance().erase(key); }
    voskletNet::DiskCache* cache() const { return m_cache.get(); }
    // Closes the cache (its index written) and opens it again, as a second
    // start of the program does.
    void reopenCache()
    {
        // The old cache must be gone before the new one opens the same folders; a plain assignment
        // in openCache() would build the new one first.
        m_cache.reset();
        openCache();
    }
    void closeCache() { m_cache.reset(); }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private:
    void openCache()
    {
        m_cache = std::make_unique<voskletNet::DiskCache>(
            path("cache").toStdString(), path("persistent").toStdString());
    }

    // Declared before m_cache and so destroyed after it: the folder is removed only when no cache
    // uses it.
    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    std::unique_ptr<voskletNet::DiskCache> m_cache;
    std::vector<std::string> m_keys;
};

// Keeps the Qt event loop running while it waits, so replies can arrive. Returns true as soon as
// the condition holds and false when the time runs out.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 20000)
{
    return QTest::qWaitFor(done, milliseconds);
}

} // namespace customertest
