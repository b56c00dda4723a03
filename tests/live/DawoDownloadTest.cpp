// The DaWo provider against the service fake speaking HTTPS on 127.0.0.1
// with a certificate made here by the openssl tool and trusted through the
// CA-file setting: every region and area downloaded with basic
// authentication into the "dawo" folder and read into the table; an
// untrusted certificate, wrong credentials, an HTTP error, a timeout and a
// region that would leave the folder each give one log line without the
// credentials, no file and unknown states. The verbose output leaves the
// authorisation out, and a provider destroyed during a hanging transfer
// joins its thread.

#include "terrain/live/dawo/DaWoFacilityManager.h"
#include "terrain/live/dawo/LiftStateDownloader.h"

#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/ServiceFakeProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace dawo;

namespace {

// The tests search the log for this text, so it has to be something that no log line contains by
// chance.
const char kPassword[] = "s3cret-Pa55";

// Runs openssl inside the folder, so the arguments can name their files without a path. A failure
// is recorded with the tool's error output and returned as false, which ends the chain of && in
// the caller.
bool runOpenssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start("openssl", arguments);
    // The wait also returns false if the program could not be started, so a machine without
    // openssl ends up here as well.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// A test CA, a server certificate for 127.0.0.1 that it signs, and a second
// CA that signs nothing.
struct Certificates {
    // The two CAs and the server's signing request come first, because the last step signs
    // server.csr with ca.pem and ca.key. Any step that fails leaves ok false and skips the rest.
    Certificates()
    {
        const QString d = dir.path();
        // The keys are P-256, and -nodes leaves them unencrypted; otherwise openssl would ask for
        // a pass phrase and nobody would answer it.
        const QStringList ec = { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        ok = runOpenssl(d,
                 QStringList({ "req", "-x509" }) + ec
                     + QStringList(
                         { "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=velmarok test CA", "-days", "2" }))
            && runOpenssl(d,
                QStringList({ "req", "-x509" }) + ec
                    + QStringList(
                        { "-keyout", "other.key", "-out", "other.pem", "-subj", "/CN=other CA", "-days", "2" }))
            && runOpenssl(d,
                QStringList({ "req" }) + ec
                    + QStringList({ "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1" }));
        if (!ok)
            return;
        // The address has to be in the certificate as an IP entry of the subject alternative name,
        // which is where a TLS client looks when the URL holds an address instead of a host name.
        QFile extensions(dir.filePath("server.ext"));
        ok = extensions.open(QIODevice::WriteOnly) && extensions.write("subjectAltName=IP:127.0.0.1\n") > 0;
        // Closing flushes the line to disk before openssl reads the file.
        extensions.close();
        ok = ok
            && runOpenssl(d,
                { "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                    "server.pem", "-days", "2", "-extfile", "server.ext" });
    }
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }

    // Removes the keys and certificates when the object is destroyed, so paths from file() are
    // good only as long as the object lives.
    QTemporaryDir dir;
    // A constructor cannot end a test with an assertion, so the tests check this flag first.
    bool ok = false;
};

// Made at the first call and then shared by the tests, since making them takes four runs of
// openssl. The static object lives to the end of the program, so its files do too.
const Certificates& certificates()
{
    static const Certificates made;
    return made;
}

// A closed lift and an open slope, so that both kinds and both states are told apart in one
// document. The ids differ from the one in the second area.
const char kDocumentA1[] = "<snow:availabilities><snow:lift id='1' available='false'/>"
                           "<snow:slope id='5' available='true'/></snow:availabilities>";
const char kDocumentA2[] = "<snow:availabilities><snow:lift id='2' available='true'/></snow:availabilities>";

// Each test gets its own fake, output folder and settings, where the settings point the provider
// at the fake. A test changes the settings or the fake's answers and then runs a provider of its
// own.
class DawoDownload : public testing::Test {
public:
    // The certificates have to exist before the fake does, because it is handed their paths as
    // arguments.
    DawoDownload()
        : fake({ "dawo" },
            { "--tls-cert", QString::fromStdString(certificates().file("server.pem")), "--tls-key",
                QString::fromStdString(certificates().file("server.key")) })
    {
        testsupport::qtApplication();
        fake.answer("dawo/credentials", QByteArray("skipass:") + kPassword);
        fake.answer("dawo/north_a1.xml", kDocumentA1);
        fake.answer("dawo/north_a2.xml", kDocumentA2);
        // %1% stands for the region and %2% for the area: "north;a1" asks for /dawo/north/a1.xml,
        // which the fake answers from its entry dawo/north_a1.xml.
        settings.query.urlFormat = "https://127.0.0.1:" + std::to_string(fake.port()) + "/dawo/%1%/%2%.xml";
        settings.query.user = "skipass";
        settings.query.password = kPassword;
        // One level below the temporary folder, so that a name climbing out with ".." still lands
        // where a test can look for it.
        settings.folder = (std::filesystem::path(output.path().toStdString()) / "dawo").string();
        settings.caFile = certificates().file("ca.pem");
        settings.regions = { "north;a1;a2" };
        settings.timeoutMs = 20000;
    }

    // Runs a provider to its end; the log lines it wrote.
    std::string run(DaWoFacilityManager& manager)
    {
        // Capturing begins before the thread does, and wait() comes before take(); otherwise early
        // or late lines of the thread could be missing.
        testsupport::CapturedLog log(100);
        manager.start(settings);
        manager.wait();
        return log.take();
    }

    bool exists(const char* name) const
    {
        return std::filesystem::exists(std::filesystem::path(settings.folder) / name);
    }

    QTemporaryDir output;
    servicefaketest::ServiceFakeProcess fake;
    DaWoRequestSettings settings;
};

TEST_F(DawoDownload, EveryAreaIsDownloadedWithTheCredentialsAndRead)
{
    ASSERT_TRUE(certificates().ok);
    DaWoFacilityManager manager;
    // Atomic, so that the callback may run on the provider's thread.
    std::atomic<int> arrivals { 0 };
    manager.setArrival([&arrivals] { ++arrivals; });
    const std::string lines = run(manager);
    EXPECT_EQ(lines, "");
    EXPECT_EQ(arrivals.load(), 2) << "one arrival per document read";
    EXPECT_TRUE(exists("north_a1.xml"));
    EXPECT_TRUE(exists("north_a2.xml"));
    // No partial file may stay beside the finished one.
    EXPECT_FALSE(exists("north_a1.xml.part"));
    EXPECT_EQ(manager.table().lookup("north", "a1", "1"), FacilityState(Closed, Lift));
    EXPECT_EQ(manager.table().lookup("north", "a1", "5"), FacilityState(Open, Slope));
    EXPECT_EQ(manager.table().lookup("north", "a2", "2"), FacilityState(Open, Lift));
    // One line for each area, in the order of the region entry, so neither was asked twice.
    EXPECT_EQ(fake.readFile("dawo/auth.log"), "north/a1 accepted\nnorth/a2 accepted\n");
}

TEST_F(DawoDownload, FailuresLogOneLineWithoutCredentialsAndWriteNoFile)
{
    ASSERT_TRUE(certificates().ok);
    // Each case changes the settings or the fake in prepare() and names a text that the log line
    // must contain. Where that is just "north", the wording of the reason is left open.
    const struct {
        const char* what;
        std::function<void(DawoDownload&)> prepare;
        const char* reason; // a part of the log line
        // What the failure report is told (time-outs: 2 s); none for a
        // fault of the settings, where no request went out.
        std::optional<ServiceFailure> told;
    } cases[] = {
        { "a certificate the CA file does not trust",
            [](DawoDownload& t) { t.settings.caFile = certificates().file("other.pem"); }, "certificate",
            ServiceFailure::Unreachable },
        { "no CA file: the system's store does not know the test CA",
            [](DawoDownload& t) { t.settings.caFile.clear(); }, "certificate", ServiceFailure::Unreachable },
        { "wrong credentials", [](DawoDownload& t) { t.settings.query.password = "wrong-Pa55"; }, "401",
            ServiceFailure::Unreachable },
        { "an HTTP error", [](DawoDownload& t) { t.fake.answer("dawo/north_a1.status", "503"); }, "503",
            ServiceFailure::Unreachable },
        { "a timeout",
            [](DawoDownload& t) {
                t.fake.answer("dawo/north_a1.stall", "");
                // 1500 ms must be reported as 2 s, so the report may not simply cut to whole
                // seconds, which would give 1.
                t.settings.timeoutMs = 1500;
            },
            "timed out", ServiceFailure::TimedOut },
        { "nobody listens",
            [](DawoDownload& t) { t.settings.query.urlFormat = "https://127.0.0.1:1/dawo/%1%/%2%.xml"; }, "north",
            ServiceFailure::Unreachable },
        { "plain http is not spoken with credentials",
            [](DawoDownload& t) { t.settings.query.urlFormat.replace(0, 5, "http"); }, "north",
            ServiceFailure::Unreachable },
        { "a format without the area",
            [](DawoDownload& t) { t.settings.query.urlFormat = "https://127.0.0.1:1/dawo/%1%.xml"; }, "format",
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DawoDownload& self = *this;
        // The cases alter the fixture's settings in place, so they are put back at the end of each
        // round.
        const DaWoRequestSettings saved = settings;
        // A single area, so one fault gives exactly one report and one log line.
        settings.regions = { "north;a1" };
        c.prepare(self);
        DaWoFacilityManager manager;
        // Filled by the callback and read after run() has waited for the provider, so it needs no
        // lock.
        std::vector<FacilityFailure> told;
        manager.setFailureReport([&told](const FacilityFailure& failure) { told.push_back(failure); });
        const std::string lines = run(manager);
        if (c.told) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(int(told[0].kind), int(*c.told));
            EXPECT_EQ(told[0].timeoutSeconds, *c.told == ServiceFailure::TimedOut ? 2 : 0);
            const std::string format = settings.query.urlFormat;
            EXPECT_EQ(told[0].url, format.substr(0, format.find("%1%")) + "north/a1.xml");
        } else {
            EXPECT_TRUE(told.empty());
        }
        EXPECT_NE(lines.find(c.reason), std::string::npos) << lines;
        EXPECT_NE(lines.find("region 'north', area 'a1'"), std::string::npos) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_EQ(lines.find(kPassword), std::string::npos) << lines;
        // One case sends this password instead of the usual one, so both are searched for.
        EXPECT_EQ(lines.find("wrong-Pa55"), std::string::npos) << lines;
        EXPECT_FALSE(exists("north_a1.xml"));
        EXPECT_FALSE(exists("north_a1.xml.part"));
        EXPECT_TRUE(manager.table().states().empty());
        // The fake outlives the single case: a 503 left behind would also decide the cases that
        // follow.
        fake.drop("dawo/north_a1.status");
        fake.drop("dawo/north_a1.stall");
        settings = saved;
    }
}

TEST_F(DawoDownload, NamesThatWouldLeaveTheFolderAreRefusedUnasked)
{
    ASSERT_TRUE(certificates().ok);
    // Three ways out of the folder: a region that climbs, an area that is itself "..", and an area
    // with a slash. Each entry holds one area, hence three log lines.
    settings.regions = { "../x;a1", "north;..", "north;a/b" };
    DaWoFacilityManager manager;
    const std::string lines = run(manager);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    EXPECT_NE(lines.find("refused"), std::string::npos) << lines;
    // An empty request log shows that the names were refused before anything was sent.
    EXPECT_EQ(fake.readFile("requests.log"), "");
    // Where region "../x" and area "a1" would end up if joined to a file name unchecked: beside
    // the "dawo" folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(output.path().toStdString()) / "x_a1.xml"));
    EXPECT_TRUE(manager.table().states().empty());
}

TEST_F(DawoDownload, VerboseOutputLeavesTheAuthorisationOut)
{
    ASSERT_TRUE(certificates().ok);
    settings.regions = { "north;a2" };
    settings.verbose = true;
    DaWoFacilityManager manager;
    const std::string lines = run(manager);
    EXPECT_NE(lines.find("> GET /dawo/north/a2.xml"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Authorization: (left out)"), std::string::npos) << lines;
    // Basic authentication is just the Base64 form of user:password, which anyone can turn back,
    // so the encoded text must be absent as well as the plain one.
    const std::string basic = QByteArray(QByteArray("skipass:") + kPassword).toBase64().toStdString();
    EXPECT_EQ(lines.find(basic), std::string::npos);
    EXPECT_EQ(lines.find(kPassword), std::string::npos);
    EXPECT_EQ(manager.table().lookup("north", "a2", "2"), FacilityState(Open, Lift));
}

TEST_F(DawoDownload, AProviderDestroyedDuringAHangingTransferJoinsItsThread)
{
    ASSERT_TRUE(certificates().ok);
    fake.answer("dawo/north_a1.stall", "");
    // Ten minutes, so the test ends soon only if the destructor breaks the transfer off and does
    // not sit out the time limit.
    settings.timeoutMs = 600000;
    // Outside the inner scope, so that lines written while the provider is being destroyed are
    // captured too.
    testsupport::CapturedLog log(100);
    {
        DaWoFacilityManager manager;
        manager.start(settings);
        // Wait until the fake has the request, then leave the scope.
        for (int i = 0; i < 400 && fake.readFile("dawo/auth.log").empty(); ++i)
            QThread::msleep(25);
        // The loop gives up after 400 waits of 25 ms, 10 s in all, and then this fails on an empty
        // log. If it passes, the request has arrived and stays unanswered, so the transfer is
        // hanging when the scope ends.
        EXPECT_EQ(fake.readFile("dawo/auth.log"), "north/a1 accepted\n");
    }
    const std::string lines = log.take();
    EXPECT_FALSE(exists("north_a1.xml"));
    EXPECT_EQ(lines.find(kPassword), std::string::npos);
}

} // namespace
