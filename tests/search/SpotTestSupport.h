#pragma once
// What the tracker-feed tests share: message lists written as the tracker
// service writes them, a configuration of the caller's and the per-user
// data folder in a temporary folder (the cache files' "spotcache" lies
// there), removed at the end.

#include "config/INIFile.h"
#include "net/HttpDownloader.h"
#include "terrain/search/tracker/SpotFinderKeys.h"
#include "terrain/search/tracker/SpotMessageListXml.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace spottest {

struct Message {
    Message(std::string timestamp_, double latitude_ = 47.2, double longitude_ = 11.5, std::string esn_ = "0-7654321",
        std::string detail_ = "", bool withEsn_ = true)
        : timestamp(std::move(timestamp_))
        , latitude(latitude_)
        , longitude(longitude_)
        , esn(std::move(esn_))
        , detail(std::move(detail_))
        , withEsn(withEsn_)
    {
    }
    std::string timestamp;
    double latitude;
    double longitude;
    std::string esn;
    std::string detail; // none when empty
    bool withEsn;
};

inline std::string messageXml(const Message& m)
{
    std::string text = "  <message seq=\"1\">\n    <note>extra</note>\n    <esnName>Gipfel</esnName>\n";
    if (m.withEsn)
        text += "    <esn>" + m.esn + "</esn>\n";
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "    <latitude>%.7f</latitude>\n    <longitude>%.7f</longitude>\n",
        m.latitude, m.longitude);
    text += numbers;
    text += "    <timestamp>" + m.timestamp + "</timestamp>\n";
    if (!m.detail.empty())
        text += "    <messageDetail>" + m.detail + "</messageDetail>\n";
    return text + "  </message>\n";
}

inline std::string messageList(const std::vector<Message>& messages, const std::string& root = "messageList")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n  <totalCount>"
        + std::to_string(messages.size()) + "</totalCount>\n";
    for (const Message& m : messages)
        text += messageXml(m);
    return text + "</" + root + ">\n";
}

// The configuration and the per-user data folder of one test.
class SpotScope {
public:
    explicit SpotScope(std::initializer_list<std::pair<const std::string, std::string>> keys = {})
    {
        testsupport::qtApplication();
        EXPECT_TRUE(m_home.isValid());
        setenv("XDG_DATA_HOME", m_home.path().toLocal8Bit().constData(), 1);
        auto store = std::make_unique<INIFile>();
        for (const auto& [key, value] : keys)
            store->setString(key, value);
        INIFile::setInstance(std::move(store));
        // Keys are read as given, whatever language an earlier test of the
        // program switched to.
        m_language = INIFile::languageCode();
        INIFile::setLanguageCode(std::string());
    }
    ~SpotScope()
    {
        INIFile::setLanguageCode(m_language);
        unsetenv("XDG_DATA_HOME");
        INIFile::setInstance(std::make_unique<INIFile>());
    }
    SpotScope(const SpotScope&) = delete;
    SpotScope& operator=(const SpotScope&) = delete;

    void set(const std::string& key, const std::string& value) { INIFile::instance().setString(key, value); }
    std::string home() const { return m_home.path().toStdString(); }

private:
    std::string m_language;
    QTemporaryDir m_home;
};

// The tracker's list fetched as the tracker panel fetches it (the
// program's downloader, SPOTFINDER/XML_FEED_BASE_URL followed by the
// identifier) and merged into the set as the panel merges it. False when
// the download failed or took longer than 30 s.
class FeedFetch {
public:
    bool fetch(const std::string& trackerId, SpotRecordSet& set)
    {
        HttpDownloaderQt downloader;
        downloader.finishedSignal.connect(this, &FeedFetch::done);
        QBuffer buffer;
        downloader.downloadTo(spotfinder::XML_FEED_BASE_URL.get() + trackerId, &buffer);
        QTimer::singleShot(30000, &m_loop, [this] { m_loop.exit(1); });
        const bool answered = m_loop.exec() == 0;
        downloader.finishedSignal.disconnect(this, &FeedFetch::done);
        if (!answered || !m_ok)
            return false;
        const QByteArray bytes = buffer.data();
        SpotMessageListXml::merge(set, trackerId, std::string(bytes.constData(), std::size_t(bytes.size())));
        return true;
    }

private:
    void done(bool ok, std::string, std::string)
    {
        m_ok = ok;
        m_loop.exit(0);
    }
    QEventLoop m_loop;
    bool m_ok = false;
};

} // namespace spottest
