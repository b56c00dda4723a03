// The HTTP downloaders against a small server of our own on 127.0.0.1.

#include "net/HttpDownloader.h"

#include "HttpTestServer.h"

#include "config/INIFile.h"
#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using httptest::Answer;
using httptest::waitFor;

// One report of a downloader as the listener received it, kept so that tests can check order and
// number afterwards.
struct Finished {
    bool success;
    std::string localFile;
    std::string url;
};

// Records what a downloader reports.
struct Listener {
    // Reports of all downloaders connected to this listener, in the order of their arrival.
    std::vector<Finished> finished;
    std::vector<std::pair<int, int>> progress;
    std::function<void(const Finished&)> onFinished;
    void done(bool success, std::string localFile, std::string url)
    {
        // The report is stored before the callback runs, so the callback can start another
        // download. It gets a reference into the vector, which holds as long as no further report
        // is added during the call.
        finished.push_back({ success, localFile, url });
        if (onFinished)
            onFinished(finished.back());
    }
    void step(int received, int total) { progress.emplace_back(received, total); }
    void listenTo(HttpDownloader& downloader)
    {
        // The signals call back into this object, so it has to outlive the downloaders. As a
        // fixture member it does: they are locals of the test bodies and are destroyed first.
        downloader.finishedSignal.connect(this, &Listener::done);
        downloader.progressSignal.connect(this, &Listener::step);
    }
};

// Shortens the common case of an answer; the hold flag, which some tests set to keep a request
// unanswered, stays as Answer has it by default.
Answer answer(int status, const QByteArray& body = QByteArray(), QList<QPair<QByteArray, QByteArray>> headers = {})
{
    Answer a;
    a.status = status;
    a.body = body;
    a.headers = headers;
    return a;
}

// Gives each test its own server, temporary folder and listener, so request and report counts
// start at zero and no file is left from another test.
struct DownloaderFixture : ::testing::Test {
    httptest::Server server;
    QTemporaryDir dir;
    Listener listener;

    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    static QByteArray contents(const std::string& file)
    {
        QFile f(QString::fromStdString(file));
        // The placeholder keeps a file that cannot be opened apart from an empty one, which a
        // failed download might have left behind.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const std::string& file, const QByteArray& bytes)
    {
        QFile f(QString::fromStdString(file));
        // A failed ASSERT leaves only this function, not the calling test, and it needs a function
        // returning void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The count is the total since the test began, not the number of new reports. More reports
    // than asked for also satisfy it, so tests that forbid extra ones let some time pass and
    // compare the exact size.
    bool waitForCalls(std::size_t count) { return waitFor([&] { return listener.finished.size() >= count; }); }
};

TEST_F(DownloaderFixture, BackslashesBecomeSlashesInDownloadOnly)
{
    server.serve("/a/b.txt", answer(200, "body"));
    HttpDownloaderQt downloader;
    listener.listenTo(downloader);
    const std::string file = path("b.txt");
    // The same address goes to both entry points. download() turns the backslash into a slash and
    // reports the changed address; downloadTo() passes it on as it is, so the server does not find
    // the page.
    const std::string withBackslashes = server.url("/a\\b.txt").toStdString();
    downloader.download(withBackslashes, file);
    EXPECT_TRUE(listener.finished.empty()); // never from within download()
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_TRUE(listener.finished[0].success);
    EXPECT_EQ(listener.finished[0].url, server.url("/a/b.txt").toStdString());
    EXPECT_EQ(listener.finished[0].localFile, file);
    EXPECT_EQ(contents(file), "body");
    EXPECT_FALSE(listener.progress.empty());
    // Progress is reported as received and total bytes: the four bytes of "body" out of four.
    EXPECT_EQ(listener.progress.back(), std::make_pair(4, 4));

    QBuffer device;
    downloader.downloadTo(withBackslashes, &device);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_FALSE(listener.finished[1].success);
    EXPECT_EQ(listener.finished[1].url, withBackslashes);
    // A download into a device has no file name to report, so this field is empty.
    EXPECT_EQ(listener.finished[1].localFile, "");
    EXPECT_NE(server.requests.back().target, "/a/b.txt");
}

TEST_F(DownloaderFixture, GetSendsTheQueryPostSendsItAsForm)
{
    server.serve("/a/b.php", answer(200, "ok"));
    HttpDownloaderQt downloader;
    listener.listenTo(downloader);
    downloader.download(server.url("/a/b.php?x=1").toStdString(), path("get"));
    // The value 0 selects POST. The first download was issued before this call and must still go
    // out as GET, so the method belongs to a request from the moment it is issued.
    downloader.setRequestMethod(0);
    downloader.download(server.url("/a/b.php?x=1").toStdString(), path("post"));
    ASSERT_TRUE(waitForCalls(2));
    ASSERT_EQ(server.requests.size(), 2u);
    const httptest::Request& get = server.requests[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/a/b.php?x=1");
    EXPECT_EQ(get.headers.value("host"), "127.0.0.1:" + QByteArray::number(server.serverPort()));
    const httptest::Request& post = server.requests[1];
    EXPECT_EQ(post.method, "POST");
    // For POST the query leaves the address and becomes the form body, "x=1" with its 3 bytes.
    EXPECT_EQ(post.target, "/a/b.php");
    EXPECT_EQ(post.body, "x=1");
    EXPECT_EQ(post.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.headers.value("content-length"), "3");
    EXPECT_TRUE(listener.finished[0].success && listener.finished[1].success);
}

// A file's modification time becomes the If-Modified-Since header, provided that conditional
// requests are switched on and the file exists. An answer of 304 is reported as false, so callers
// cannot tell it from a failure by the flag alone.
TEST_F(DownloaderFixture, ConditionalRequestsAndNotModified)
{
    server.serve("/scene.tq3d", answer(304));
    const std::string file = path("scene.tq3d");
    write(file, "old");
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set after the content was written, because writing would replace it with the
        // current time. It is given in UTC, the zone of the HTTP date, so the expected text does
        // not depend on the machine's time zone.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2013, 3, 5), QTime(14, 7, 9), Qt::UTC), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(HttpDownloader::ifModifiedSince(file), "Tue, 05 Mar 2013 14:07:09 GMT");
    EXPECT_EQ(HttpDownloader::ifModifiedSince(path("none")), "");

    HttpDownloaderQt downloader;
    HttpDownloaderNAM second;
    listener.listenTo(downloader);
    listener.listenTo(second);
    downloader.setUseIfModifiedSince(true);
    second.setConditional(true);
    downloader.download(server.url("/scene.tq3d").toStdString(), file);
    downloader.download(server.url("/scene.tq3d").toStdString(), path("none"));
    QBuffer device;
    downloader.downloadTo(server.url("/scene.tq3d").toStdString(), &device);
    // The first downloader has to be done before the second starts. The two do not wait for each
    // other, and the checks below rely on the order of the server's requests.
    ASSERT_TRUE(waitForCalls(3));
    second.download(server.url("/scene.tq3d").toStdString(), file);
    ASSERT_TRUE(waitForCalls(4));
    ASSERT_EQ(server.requests.size(), 4u);
    EXPECT_EQ(server.requests[0].headers.value("if-modified-since"), "Tue, 05 Mar 2013 14:07:09 GMT");
    EXPECT_FALSE(server.requests[1].headers.contains("if-modified-since"));
    // A device has no modification time, so the request carries no condition even though the
    // option is on.
    EXPECT_FALSE(server.requests[2].headers.contains("if-modified-since"));
    EXPECT_EQ(server.requests[3].headers.value("if-modified-since"), "Tue, 05 Mar 2013 14:07:09 GMT");
    for (const Finished& f : listener.finished)
        EXPECT_FALSE(f.success) << f.localFile;
    // Neither the content nor the time of the existing file may change on a 304; a touched time
    // would spoil the next conditional request. For the missing file nothing may be created.
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).lastModified().toUTC(),
        QDateTime(QDate(2013, 3, 5), QTime(14, 7, 9), Qt::UTC));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("none"))));
}

TEST_F(DownloaderFixture, RedirectsAreFollowedOnlyForTheirFourCodes)
{
    // A chain of relative and absolute targets ending in the body.
    server.serve("/r1", answer(302, "first", { { "Location", "r2?step=2" } }));
    server.serve("/r2", answer(302, "second", { { "Location", server.url("/deep/r3") } }));
    server.serve("/deep/r3", answer(302, "", { { "Location", "../r4" } }));
    server.serve("/r4", answer(200, "last"));
    HttpDownloaderQt downloader;
    listener.listenTo(downloader);
    const std::string file = path("chain");
    downloader.download(server.url("/r1").toStdString(), file);
    ASSERT_TRUE(waitForCalls(1));
    // Leaves time for a surplus report, since a chain of four requests must end in a single one.
    httptest::spin(50);
    ASSERT_EQ(listener.finished.size(), 1u);
    EXPECT_TRUE(listener.finished[0].success);
    // The report names the address that was asked for, not the one where the redirects ended, so a
    // caller can match it to its request.
    EXPECT_EQ(listener.finished[0].url, server.url("/r1").toStdString());
    EXPECT_EQ(contents(file), "last");
    ASSERT_EQ(server.requests.size(), 4u);
    EXPECT_EQ(server.requests[1].target, "/r2?step=2");
    EXPECT_EQ(server.requests[3].target, "/r4");

    struct Case {
        int status;
        bool followed;
    };
    // Together with the 302 of the chain above, 301, 303 and 307 are followed. The others end as
    // failures after one request, even with a Location header present.
    const Case cases[] = { { 301, true }, { 303, true }, { 307, true }, { 300, false }, { 304, false },
        { 305, false }, { 308, false } };
    server.serve("/target", answer(200, "target"));
    for (const Case& c : cases) {
        const QByteArray from = "/from" + QByteArray::number(c.status);
        server.serve(from, answer(c.status, "redirect body", { { "Location", "/target" } }));
        QBuffer device;
        // Reports and requests pile up over the whole test, so each round is measured against the
        // counts before it.
        const std::size_t before = listener.finished.size();
        const std::size_t requestsBefore = server.requests.size();
        downloader.downloadTo(server.url(from).toStdString(), &device);
        ASSERT_TRUE(waitForCalls(before + 1)) << c.status;
        EXPECT_EQ(listener.finished.back().success, c.followed) << c.status;
        EXPECT_EQ(server.requests.size() - requestsBefore, c.followed ? 2u : 1u) << c.status;
        // The device holds the last answer's body only (a 304 has none).
        const QByteArray last = c.followed ? "target" : c.status == 304 ? "" : "redirect body";
        EXPECT_EQ(device.data(), last) << c.status;
    }
}

// Three ways of never getting a body: a redirect to itself, a redirect without a Location, and an
// answer that is held back. Each must end in one report of false, through the redirect limit, the
// missing target or the transfer timeout.
TEST_F(DownloaderFixture, LoopsAndStalledTransfersEndWithFalse)
{
    server.serve("/loop", answer(307, "", { { "Location", "/loop" } }));
    server.serve("/nowhere", answer(302, ""));
    Answer held;
    held.hold = true;
    server.serve("/stall", held);
    HttpDownloaderQt first;
    HttpDownloaderNAM second;
    for (HttpDownloader* d : { static_cast<HttpDownloader*>(&first), static_cast<HttpDownloader*>(&second) }) {
        listener.listenTo(*d);
        d->setMaximumRedirects(5);
        d->setTransferTimeout(300);
    }
    const std::string loopFile = path("loop");
    // The file exists beforehand to show that a failed download leaves it alone.
    write(loopFile, "kept");
    first.download(server.url("/loop").toStdString(), loopFile);
    first.download(server.url("/nowhere").toStdString(), path("nowhere"));
    first.download(server.url("/stall").toStdString(), path("stall"));
    ASSERT_TRUE(waitForCalls(3));
    second.download(server.url("/loop").toStdString(), loopFile);
    second.download(server.url("/stall").toStdString(), path("stall2"));
    ASSERT_TRUE(waitForCalls(5));
    // Time for late events: a request that has already been reported as failed must not be
    // reported again.
    httptest::spin(100);
    ASSERT_EQ(listener.finished.size(), 5u);
    for (const Finished& f : listener.finished)
        EXPECT_FALSE(f.success) << f.url;
    EXPECT_EQ(contents(loopFile), "kept");
    int loops = 0;
    for (const httptest::Request& r : server.requests)
        loops += r.target == "/loop" ? 1 : 0;
    EXPECT_EQ(loops, 12); // the first request and five redirects, for each downloader
}

TEST_F(DownloaderFixture, RequestsFinishInIssueOrderEachOnce)
{
    Answer slow;
    slow.body = "slow";
    // The delay gives a later request the chance to overtake this one, which the downloader has to
    // prevent.
    server.serve("/slow", [&](const httptest::Request&) {
        httptest::spin(150);
        return slow;
    });
    server.serve("/fast", answer(200, "fast"));
    HttpDownloaderQt downloader;
    listener.listenTo(downloader);
    // A closed port first: the requests behind it still get their answers.
    QTcpServer closed;
    // Listening on port 0 lets the system choose a free port. Once the socket is closed nobody
    // answers there, so the connection is refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    downloader.download(refused, path("refused"));
    downloader.download(server.url("/slow").toStdString(), path("slow"));
    downloader.download(server.url("/fast").toStdString(), path("fast"));
    // A scheme that is not served fails in its turn: its report comes fourth, behind the requests
    // issued earlier, and not at once.
    downloader.download("ftp://127.0.0.1/file", path("ftp"));
    downloader.download(server.url("/fast").toStdString(), "");
    ASSERT_TRUE(waitForCalls(5));
    httptest::spin(50);
    ASSERT_EQ(listener.finished.size(), 5u);
    EXPECT_EQ(listener.finished[0].url, refused);
    EXPECT_FALSE(listener.finished[0].success);
    EXPECT_EQ(listener.finished[1].localFile, path("slow"));
    EXPECT_TRUE(listener.finished[1].success);
    EXPECT_EQ(listener.finished[2].localFile, path("fast"));
    EXPECT_TRUE(listener.finished[2].success);
    EXPECT_FALSE(listener.finished[3].success);
    // No local file: the body is discarded, the request succeeds.
    EXPECT_TRUE(listener.finished[4].success);
    EXPECT_EQ(contents(path("slow")), "slow");
}

// Aborting covers the request under way and those still waiting. Each is reported as false, in the
// order of issue, and the reports come after abort() has returned.
TEST_F(DownloaderFixture, AbortEndsEveryOutstandingRequestOnce)
{
    Answer held;
    held.hold = true;
    server.serve("/held", held);
    server.serve("/fast", answer(200, "fast"));
    HttpDownloaderQt downloader;
    listener.listenTo(downloader);
    const std::string file = path("held");
    write(file, "kept");
    downloader.download(server.url("/held").toStdString(), file);
    downloader.download(server.url("/fast").toStdString(), path("a"));
    downloader.download(server.url("/fast").toStdString(), path("b"));
    // Waits until the held request has reached the server, so that abort() meets a running
    // transfer and not just a queue.
    ASSERT_TRUE(waitFor([&] { return !server.requests.empty(); }));
    downloader.abort();
    EXPECT_TRUE(listener.finished.empty());
    ASSERT_TRUE(waitForCalls(3));
    httptest::spin(100);
    ASSERT_EQ(listener.finished.size(), 3u);
    EXPECT_EQ(listener.finished[0].localFile, file);
    EXPECT_EQ(listener.finished[1].localFile, path("a"));
    EXPECT_EQ(listener.finished[2].localFile, path("b"));
    for (const Finished& f : listener.finished)
        EXPECT_FALSE(f.success);
    EXPECT_EQ(contents(file), "kept");
    // The two waiting requests were never sent: the downloader has one request under way at a
    // time.
    EXPECT_EQ(server.requests.size(), 1u);

    // The downloader goes on working; a listener may start the next download.
    listener.onFinished = [&](const Finished& f) {
        // The check for the file name ends the chain; without it the report for d would start a
        // further download, and so on.
        if (f.localFile == path("c"))
            downloader.download(server.url("/fast").toStdString(), path("d"));
    };
    downloader.download(server.url("/fast").toStdString(), path("c"));
    ASSERT_TRUE(waitForCalls(5));
    EXPECT_TRUE(listener.finished[3].success);
    EXPECT_TRUE(listener.finished[4].success);
    EXPECT_EQ(contents(path("d")), "fast");
}

// Destroying a downloader with requests under way or waiting drops them silently. A late report
// would reach owners that may be taking themselves down as well.
TEST_F(DownloaderFixture, DestroyingMakesNoCall)
{
    Answer held;
    held.hold = true;
    server.serve("/held", held);
    {
        HttpDownloaderQt first;
        HttpDownloaderNAM second;
        listener.listenTo(first);
        listener.listenTo(second);
        first.download(server.url("/held").toStdString(), path("x"));
        first.download(server.url("/held").toStdString(), path("y"));
        second.download(server.url("/held").toStdString(), path("z"));
        // Two requests are all that can arrive here: the first downloader keeps y back while x is
        // held, and the second sends z by itself.
        ASSERT_TRUE(waitFor([&] { return server.requests.size() >= 2; }));
    }
    // The downloaders are gone by now; this gives events still pending from them the chance to
    // cause a wrong report.
    httptest::spin(100);
    EXPECT_TRUE(listener.finished.empty());
}

TEST_F(DownloaderFixture, SecondDownloaderKeepsQueryAndRunsToTheEnd)
{
    server.serve("/q", answer(200, "answer"));
    HttpDownloaderNAM downloader;
    listener.listenTo(downloader);
    const std::string file = path("q");
    downloader.download(server.url("/q?a=1&b=%20").toStdString(), file);
    // Unlike in the first downloader, abort() has no effect here, and the request must still
    // finish with success.
    downloader.abort(); // changes nothing
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_TRUE(listener.finished[0].success);
    EXPECT_EQ(contents(file), "answer");
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].target, "/q?a=1&b=%20");

    downloader.setRequestMode(0);
    QBuffer device;
    downloader.downloadToDevice(server.url("/q?x=1").toStdString(), &device);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_TRUE(listener.finished[1].success);
    EXPECT_EQ(device.data(), "answer");
    EXPECT_EQ(server.requests[1].method, "POST");
    // This downloader leaves the query in the address for POST too and sends an empty body, where
    // the other one moves the query into the body.
    EXPECT_EQ(server.requests[1].target, "/q?x=1");
    EXPECT_EQ(server.requests[1].body, "");

    // A device that cannot be opened for writing: false even for a 200 answer.
    downloader.setRequestMode(1);
    // The folder does not exist, and opening a file does not create one, so the device cannot be
    // opened.
    QFile unopenable(dir.filePath(QStringLiteral("missing-folder/file")));
    downloader.downloadTo(server.url("/q").toStdString(), &unopenable);
    // A request method the downloader does not know: one call, false.
    downloader.setRequestMethod(2);
    downloader.download(server.url("/q").toStdString(), path("other"));
    ASSERT_TRUE(waitForCalls(4));
    httptest::spin(50);
    EXPECT_EQ(listener.finished.size(), 4u);
    EXPECT_FALSE(listener.finished[2].success);
    EXPECT_FALSE(listener.finished[3].success);
    // The GET, the POST and the download into the unopenable device make three; the one with the
    // unknown method is reported without being sent.
    EXPECT_EQ(server.requests.size(), 3u);

    // Redirects are followed to the body.
    server.serve("/moved", answer(301, "", { { "Location", "/q" } }));
    downloader.setRequestMethod(1);
    downloader.download(server.url("/moved").toStdString(), path("moved"));
    ASSERT_TRUE(waitForCalls(5));
    EXPECT_TRUE(listener.finished[4].success);
    EXPECT_EQ(listener.finished[4].url, server.url("/moved").toStdString());
    EXPECT_EQ(contents(path("moved")), "answer");
}

// The body of 6000 bytes is larger than the limit of 4000 given to the constructor, so it cannot
// come through in one portion. The running alphabet makes missing or displaced bytes visible in
// the comparison.
TEST_F(DownloaderFixture, RateLimitedDownloadDeliversTheWholeBody)
{
    QByteArray body;
    for (int i = 0; i < 6000; ++i)
        body += char('a' + i % 26);
    server.serve("/update.bin", answer(200, body));
    HttpDownloaderQt downloader(4000);
    listener.listenTo(downloader);
    const std::string file = path("update.bin");
    downloader.download(server.url("/update.bin").toStdString(), file);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_TRUE(listener.finished[0].success);
    EXPECT_EQ(contents(file), body);
    // Delivered in portions, each counted.
    ASSERT_GE(listener.progress.size(), 2u);
    EXPECT_EQ(listener.progress.back(), std::make_pair(6000, 6000));
    // The received count is a running sum, so each step must exceed the one before; an equal value
    // would be a report without new data.
    for (std::size_t i = 1; i < listener.progress.size(); ++i)
        EXPECT_GT(listener.progress[i].first, listener.progress[i - 1].first);
}

TEST_F(DownloaderFixture, TheUsersProxyCarriesTheRequests)
{
    // Sends the settings into the temporary folder, so the test neither reads nor changes those of
    // the user running it. This comes before the store is created, since QSettings objects that
    // already exist keep their path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    UserSettingsStore& store = UserSettingsStore::create("Velmarok", "VoskletVis");
    ProxySetting proxy;
    proxy.useProxy = true;
    proxy.host = "127.0.0.1";
    proxy.port = server.serverPort();
    store.setProxySetting(proxy);
    server.serve("/page.html", answer(200, "through the proxy"));
    {
        HttpDownloaderQt downloader;
        listener.listenTo(downloader);
        // Names under .invalid are reserved and do not resolve, so the page can arrive only if the
        // request goes to the proxy, whose part the test server plays.
        downloader.download("http://map.example.invalid/page.html", path("page"));
        ASSERT_TRUE(waitForCalls(1));
    }
    // A saved proxy without a valid port is not used.
    proxy.port = 0;
    store.setProxySetting(proxy);
    QNetworkAccessManager manager;
    HttpDownloaderQt::applyProxySettings(manager);
    // The store is shared by the whole process; destroying it keeps the proxy saved here from
    // reaching later tests.
    UserSettingsStore::destroy();
    EXPECT_TRUE(listener.finished[0].success);
    EXPECT_EQ(contents(path("page")), "through the proxy");
    ASSERT_EQ(server.requests.size(), 1u);
    // A client sends a proxy the complete address as the target, where a server addressed directly
    // gets the path alone. This proves which way the request went.
    EXPECT_EQ(server.requests[0].target, "http://map.example.invalid/page.html");
    // DefaultProxy is what a new manager starts with, so applying the setting with port 0 has left
    // it as it was.
    EXPECT_EQ(manager.proxy().type(), QNetworkProxy::DefaultProxy);
}

} // namespace
