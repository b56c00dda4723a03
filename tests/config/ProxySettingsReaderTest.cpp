/*
 * Checks how proxy settings are collected from Firefox profiles, Opera's preferences and the
 * environment. The fixture points HOME at a temporary folder and unsets the proxy variables, so
 * the settings of the machine running the tests do not mix in. Tests on the fixture write browser
 * files and call one reader or createAll(), which merges equal proxies and sorts the rest, while
 * the parser tests hand texts straight to parsePrefs(). The last test goes one step further, to
 * the list of ways to connect that the user settings store builds from all of this.
 */
#include "config/ProxySettingsReader.h"

#include "ConfigTestSupport.h"
#include "IniScope.h"
#include "config/UserSettingsStore.h"
#include "tests/foundation/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::EnvGuard;

// A home folder of its own with the browsers' files the test writes, and no
// proxy variables.
class BrowserHome : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // Makes the folders on the way as well. A failed assertion in here leaves only this helper, so
    // the test is marked as failed but runs on. The file is closed on return, which puts the
    // content on disk before a reader opens it.
    void write(const QString& relativePath, const QByteArray& content)
    {
        const QString path = m_home.path() + QLatin1Char('/') + relativePath;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The homepage line is there for the parser to skip. The port goes in without quotes, as the
    // parser expects it.
    static QByteArray firefoxPrefs(const char* host, const char* port)
    {
        return QByteArray("// Mozilla User Preferences\n"
                          "user_pref(\"browser.startup.homepage\", \"about:blank\");\n"
                          "user_pref(\"network.proxy.http\", \"")
            + host + "\");\nuser_pref(\"network.proxy.http_port\", " + port
            + ");\nuser_pref(\"network.proxy.type\", 1);\n";
    }

    // Has to stand before the guard for HOME, which takes its path. Members are destroyed in
    // reverse order, so HOME stops pointing at the folder before the folder is deleted.
    QTemporaryDir m_home;
    EnvGuard m_homeVariable { "HOME", m_home.path().toStdString() };
    // Both spellings of each variable are cleared, as the tests below show the environment reader
    // taking lower-case and upper-case names.
    EnvGuard m_http { "http_proxy", std::nullopt };
    EnvGuard m_httpUpper { "HTTP_PROXY", std::nullopt };
    EnvGuard m_https { "https_proxy", std::nullopt };
    EnvGuard m_httpsUpper { "HTTPS_PROXY", std::nullopt };
};

TEST_F(BrowserHome, OneProxyNamedThreeTimesKeepsTheFirstReadersSource)
{
    write(QStringLiteral(".mozilla/firefox/a1b2.default/prefs.js"), firefoxPrefs("proxy.alp", "3128"));
    write(QStringLiteral(".mozilla/firefox/c3d4.work/prefs.js"), firefoxPrefs("proxy.alp", "3128"));
    // Names one of the two profile folders only, yet the reader reports both, as the count of two
    // at the end shows.
    write(QStringLiteral(".mozilla/firefox/profiles.ini"), "[Profile0]\nPath=a1b2.default\n");
    EnvGuard environment("http_proxy", std::string("http://proxy.alp:3128"));

    const std::vector<ProxySetting> all = ProxySettingsReader::createAll();
    // Host and port are the same in all three finds, so one is left. The source does not count in
    // the comparison; it is kept from the first find, which makes Firefox win over the
    // environment.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].useProxy);
    EXPECT_EQ(all[0].host, "proxy.alp");
    EXPECT_EQ(all[0].port, 3128u);
    EXPECT_EQ(all[0].source, "Mozilla Firefox");
    EXPECT_FALSE(all[0].useAuthentication);

    // Each reader alone: Firefox reports both profiles.
    EXPECT_EQ(ProxySettingsReaderFF().read().size(), 2u);
    EXPECT_EQ(ProxySettingsReaderEnv().read().at(0).source, "http_proxy");
}

TEST_F(BrowserHome, SortedByHostThenPortNotByReader)
{
    write(QStringLiteral(".mozilla/firefox/p.default/prefs.js"), firefoxPrefs("b.proxy", "80"));
    // prefs.js and user.js of one profile are read separately and can each give a proxy.
    write(QStringLiteral(".mozilla/firefox/p.default/user.js"), firefoxPrefs("a.proxy", "9000"));
    // The proxy is switched off here with Use HTTP=0 but is still expected in the result: the
    // entry counts as a find whatever the switch says.
    write(QStringLiteral(".opera/operaprefs.ini"), "[Proxy]\nHTTP server=a.proxy:10\nUse HTTP=0\n");
    EnvGuard environment("HTTPS_PROXY", std::string("https://B.proxy:1"));

    // In the order of the readers Firefox would come first; the Opera entry leads only because
    // a.proxy:10 sorts before a.proxy:9000.
    const std::vector<ProxySetting> all = ProxySettingsReader::createAll();
    std::vector<std::string> order;
    for (const ProxySetting& s : all)
        order.push_back(s.host + ":" + std::to_string(s.port) + " " + s.source);
    // The environment reader gives hosts in lower case.
    EXPECT_EQ(order,
        (std::vector<std::string> { "a.proxy:10 Opera", "a.proxy:9000 Mozilla Firefox", "b.proxy:1 HTTPS_PROXY",
            "b.proxy:80 Mozilla Firefox" }));
}

TEST_F(BrowserHome, NothingThereGivesNothing)
{
    EXPECT_TRUE(ProxySettingsReaderFF().read().empty());
    EXPECT_TRUE(ProxySettingsReaderOP().read().empty());
    EXPECT_TRUE(ProxySettingsReader::createAll().empty());
    // A profiles folder that is a file, an unreadable prefs file.
    write(QStringLiteral(".mozilla/firefox"), "not a folder");
    EXPECT_TRUE(ProxySettingsReaderFF().read().empty());
    // Creating a file x below it turns operaprefs.ini into a folder, which cannot be read as a
    // preferences file.
    write(QStringLiteral(".opera/operaprefs.ini/x"), "");
    EXPECT_TRUE(ProxySettingsReaderOP().read().empty());
}

TEST(ProxySettingsReaderFF, PrefsTexts)
{
    struct Case {
        const char* text;
        bool found;
        const char* host;
        unsigned port;
    };
    // The match is on the quoted key, a comma, one blank and the value, so rows without the
    // surrounding user_pref call are found too.
    const Case cases[] = {
        { "user_pref(\"network.proxy.http\", \"h.example\");\nuser_pref(\"network.proxy.http_port\", 8080);", true,
            "h.example", 8080 },
        // The port line first is as good.
        { "user_pref(\"network.proxy.http_port\", 81);user_pref(\"network.proxy.http\", \"h\");", true, "h", 81 },
        // Without the port line, or without the host line: nothing.
        { "user_pref(\"network.proxy.http\", \"h.example\");", false, "", 0 },
        { "user_pref(\"network.proxy.http_port\", 8080);", false, "", 0 },
        // A port line without digits reads 0; a host that never ends is no host.
        { "\"network.proxy.http\", \"h\"\n\"network.proxy.http_port\", x", true, "h", 0 },
        { "\"network.proxy.http_port\", 1\n\"network.proxy.http\", \"h", false, "", 0 },
        // Only the first of each counts; the ssl proxy is another entry.
        { "\"network.proxy.ssl\", \"s\"\n\"network.proxy.http\", \"first\"\n\"network.proxy.http\", \"second\"\n"
          "\"network.proxy.http_port\", 3\n\"network.proxy.http_port\", 4",
            true, "first", 3 },
        // Two blanks after the comma do not match.
        { "\"network.proxy.http\",  \"h\"\n\"network.proxy.http_port\", 3", false, "", 0 },
        // An endless port is held, not wrapped.
        { "\"network.proxy.http\", \"h\"\n\"network.proxy.http_port\", 99999999999999999999", true, "h", 4294967295u },
    };
    for (const Case& c : cases) {
        std::string host;
        // A start value that no row expects, so a row with port 0 passes only if the parser really
        // stored the 0.
        unsigned port = 12345;
        ASSERT_EQ(ProxySettingsReaderFF::parsePrefs(c.text, host, port), c.found) << c.text;
        // When nothing is found the outputs are not checked, so callers should not rely on what
        // host and port hold then.
        if (!c.found)
            continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(ProxySettingsReaderOP, PrefsTexts)
{
    struct Case {
        const char* text;
        bool found;
        const char* host;
        unsigned port;
    };
    // The value needs a colon after the host. The port is read up to the first character that is
    // no digit, so "3128x" gives 3128 and "host:" gives 0, while "host" alone and the form with
    // one proxy for each protocol are refused. The key counts only inside [Proxy].
    const Case cases[] = {
        { "[Proxy]\nHTTP server=proxy.alp:3128\nUse HTTP=1\n", true, "proxy.alp", 3128 },
        { "[Proxy]\nHTTP server = proxy.alp:3128x\n", true, "proxy.alp", 3128 },
        { "[Proxy]\nHTTP server=host:\n", true, "host", 0 },
        { "[Proxy]\nHTTP server=http=host:8080;https=host:8443\n", false, "", 0 },
        { "[Proxy]\nHTTP server=host\n", false, "", 0 },
        { "[Network]\nHTTP server=host:1\n", false, "", 0 },
        { "", false, "", 0 },
        // The browser's file includes nothing and expands nothing.
        { "#!include /etc/passwd\n[Proxy]\nHTTP server=${HOME}:1\n", true, "${HOME}", 1 },
    };
    for (const Case& c : cases) {
        std::string host;
        unsigned port = 12345;
        ASSERT_EQ(ProxySettingsReaderOP::parsePrefs(c.text, host, port), c.found) << c.text;
        if (!c.found)
            continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// Ports outside 1 to 65535 are never tried: the list of ways leaves them out
// with a warning.
TEST_F(BrowserHome, WaysToTryLeaveOutProxiesWithoutAPort)
{
    // Sends the store's saved settings to the temporary folder instead of the user's own. This has
    // to happen before the store is created, since setPath() has no effect on QSettings objects
    // that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path());
    configtest::IniScope ini;
    write(QStringLiteral(".mozilla/firefox/p.default/prefs.js"), firefoxPrefs("zero.proxy", "0"));
    write(QStringLiteral(".mozilla/firefox/q.default/prefs.js"), firefoxPrefs("big.proxy", "70000"));
    // 65535 is the highest port allowed, so it must stay in, while 0 and 70000 fall just and well
    // outside the range.
    write(QStringLiteral(".mozilla/firefox/r.default/prefs.js"), firefoxPrefs("good.proxy", "65535"));
    // The port is fine here but the host is empty, which is a reason of its own to leave the entry
    // out.
    write(QStringLiteral(".opera/operaprefs.ini"), "[Proxy]\nHTTP server=:8080\n");

    UserSettingsStore& store = UserSettingsStore::create("Velmarok", "VoskletVis");
    ProxySetting saved;
    saved.useProxy = true;
    saved.host = "saved.proxy";
    // The store accepts this port when saving; it is dropped only when the list of ways is built.
    saved.port = 100000;
    store.setProxySetting(saved);

    configtest::CapturedLog log(10);
    const std::vector<ProxySetting> ways = store.proxyCandidates();
    // Destroyed before the first ASSERT, which would leave the test on failure and hand the live
    // store on to the next one.
    UserSettingsStore::destroy();
    ASSERT_EQ(ways.size(), 2u);
    // The first way is the connection without a proxy. Since the saved proxy is dropped, the one
    // good Firefox entry follows directly.
    EXPECT_FALSE(ways[0].useProxy);
    EXPECT_EQ(ways[1].host, "good.proxy");
    EXPECT_EQ(ways[1].port, 65535u);
    // Each proxy left out must be named in the log, so a user can see why it was not tried.
    for (const char* skipped : { "saved.proxy:100000", "zero.proxy:0", "big.proxy:70000", "':8080' read from Opera" })
        EXPECT_NE(log.err().find(skipped), std::string::npos) << skipped << "\n" << log.err();
}

} // namespace
