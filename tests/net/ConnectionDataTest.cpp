/*
 * Checks the connection's plain data without a server: values that can be set once, the codec that
 * comes and goes with the HTTP switch, and byte counters that saturate. Also covers what a copied
 * error keeps and how proxy settings are ordered.
 */
#include "config/ProxySetting.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace voskletNet;

TEST(ConnectionData, CollectionAndLanguageAreSetOnce)
{
    ClientConnectionData data;
    EXPECT_EQ(data.version(), 0x01010100u);
    data.setCollection("alps");
    // Repeating the current value is accepted; just a different one throws, and the stored value
    // then stays as it was.
    EXPECT_NO_THROW(data.setCollection("alps"));
    try {
        data.setCollection("dolomites");
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_STREQ(e.what(), "collection change alps->dolomites, while already initialized. Currently unsupported.");
    }
    EXPECT_EQ(data.collection(), "alps");
    data.setLanguage("DE");
    try {
        data.setLanguage("EN");
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_STREQ(e.what(), "language change DE->EN, while already initialized. Currently unsupported.");
    }
}

TEST(ConnectionData, HttpSwitchOwnsOneCodec)
{
    ClientConnectionData data;
    EXPECT_EQ(data.httpCodec(), nullptr);
    data.setHttp(true);
    HttpCodec* codec = data.httpCodec();
    ASSERT_NE(codec, nullptr);
    // Switching on twice must keep the codec, so a pointer fetched earlier stays usable.
    data.setHttp(true);
    EXPECT_EQ(data.httpCodec(), codec);
    data.setHttp(false);
    EXPECT_EQ(data.httpCodec(), nullptr);
    EXPECT_FALSE(data.http());
}

TEST(ConnectionData, CountersStopAtTheTop)
{
    ClientConnectionData data;
    ConnectionData::addSaturating(data.bytesReceived, 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x0F lands exactly on 0xFFFFFFFF; the next addition would overflow.
    ConnectionData::addSaturating(data.bytesReceived, 0x0F);
    EXPECT_EQ(data.bytesReceived.load(), 0xFFFFFFFFu);
    ConnectionData::addSaturating(data.bytesReceived, 1000);
    EXPECT_EQ(data.bytesReceived.load(), 0xFFFFFFFFu);
    // The low 32 bits of 2^40 are zero, so cutting the amount down before adding would leave the
    // counter at 0.
    ConnectionData::addSaturating(data.bytesSent, 1ull << 40);
    EXPECT_EQ(data.bytesSent.load(), 0xFFFFFFFFu);
}

TEST(ConnectionData, ErrorsKeepCodeAndDetailWhenCopied)
{
    ConnectionError error("Timeout occurred", ConnectionError::Timeout);
    EXPECT_FALSE(error.detail());
    error.setDetail(true);
    const ConnectionError copy(error);
    EXPECT_EQ(copy.code(), 200);
    EXPECT_TRUE(copy.detail());
    EXPECT_STREQ(copy.what(), "Timeout occurred");
}

TEST(ProxySettingOrder, HostThenPortAndNothingElse)
{
    ProxySetting a;
    a.host = "proxy.local";
    a.port = 8080;
    a.userName = "anna";
    a.source = "Opera";
    ProxySetting b = a;
    b.userName = "bert";
    b.password = "secret";
    b.source = "Mozilla Firefox";
    // Neither is less than the other, so they count as equal despite different users and sources.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    ProxySetting c = a;
    c.port = 3128;
    EXPECT_TRUE(c < a);
    ProxySetting d = a;
    d.host = "a.local";
    d.port = 9999;
    // The host decides first: "a.local" sorts ahead although 9999 is the higher port.
    EXPECT_TRUE(d < c);
    const std::set<ProxySetting> unique { a, b, c, d };
    // The set drops b as a duplicate of a, leaving three.
    EXPECT_EQ(unique.size(), 3u);
}

} // namespace
