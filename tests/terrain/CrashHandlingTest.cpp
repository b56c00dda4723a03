// Crashes of a program with the crash manager installed (tests/programs/
// CrashStub.cpp): the report it leaves, the questions of the crash
// reporter, the restart and the upload to a listener on 127.0.0.1.

#include "tests/TestOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every request with the given status after reading it whole
// (headers and Content-Length bytes); keeps the bodies.
class CrashUploadListener {
public:
    // The socket already listens when the constructor returns, so url() can be used at once; a
    // client that connects before the thread reaches accept waits in the queue.
    explicit CrashUploadListener(int status = 200)
        : m_status(status)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, so that test programs running side by side do
        // not collide. getsockname below reads back which one it was.
        address.sin_port = 0;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started in the constructor's body, when all members exist, including those declared
        // after m_thread, which run() uses.
        m_thread = std::thread([this] { run(); });
    }
    ~CrashUploadListener()
    {
        // The thread usually sits in accept. Shutting the listening socket down makes accept fail,
        // run() returns and join can finish; destroying a thread that was not joined would end the
        // test program.
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/rss/crash_report/save_report.php"; }
    // Returns a copy made under the lock, because the thread may be appending at the same time.
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // Serves one connection after the other and ends when accept fails, which is how the
    // destructor stops it.
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[8192];
            // The full size of the request, headers and body; npos as long as the end of the
            // headers has not arrived.
            std::size_t wanted = std::string::npos;
            while (true) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                // The client closed the connection or it failed. What has come so far is still
                // recorded and answered.
                if (got <= 0)
                    break;
                request.append(buffer, std::size_t(got));
                // Searched in all the data so far, since TCP may split the request anywhere, even
                // inside the blank line.
                const std::size_t end = request.find("\r\n\r\n");
                if (end != std::string::npos && wanted == std::string::npos) {
                    std::size_t length = 0;
                    const std::size_t header = request.find("Content-Length: ");
                    // The header must stand before the blank line; the same words in the body, for
                    // instance in a log, do not count. The 16 skipped characters are the header's
                    // name, colon and blank. Without the header the length stays 0 and the request
                    // ends with its headers.
                    if (header != std::string::npos && header < end)
                        length = std::stoul(request.substr(header + 16));
                    // A client that sends this header holds the body back until it gets the
                    // interim answer. If body bytes have already come along, it is not waiting and
                    // needs none.
                    if (request.find("Expect: 100-continue") != std::string::npos && request.size() == end + 4) {
                        const char* go = "HTTP/1.1 100 Continue\r\n\r\n";
                        ::send(client, go, std::strlen(go), MSG_NOSIGNAL);
                    }
                    // With the blank line at 200 and a Content-Length of 1000 the request is whole
                    // at 200 + 4 + 1000 = 1204 bytes.
                    wanted = end + 4 + length;
                }
                if (wanted != std::string::npos && request.size() >= wanted)
                    break;
            }
            {
                // Recorded before the answer goes out: a client that has its answer can end at
                // once, and the test then finds the request in the list.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            // The length 2 is that of "ok". MSG_NOSIGNAL keeps a client that has already gone from
            // ending the test program with SIGPIPE.
            const std::string answer = "HTTP/1.1 " + std::to_string(m_status)
                + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_status;
    int m_socket = -1;
    int m_port = 0;
    // Written by the destructor and read by the thread, hence atomic.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

struct CrashStubRun {
    bool finished = false;
    // Stays -1 when the stub was ended by a signal or killed after the time limit, so an expected
    // 1 also proves an orderly exit.
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string errorLog;
    std::string outputLog;
    QStringList reports; // crash-*.txt in the crash-report folder
    std::string firstReport;
};

// A file that cannot be opened reads as empty text. The restart test relies on this when it polls
// for a file that does not exist yet.
std::string readCrashText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

class CrashHandling : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_place.isValid()); }

    // The stub in a fresh home; the environment's extra entries.
    CrashStubRun run(const QString& name, const QStringList& arguments, const QMap<QString, QString>& extra = {})
    {
        // Each run within a test needs a name of its own: in a home used before, the earlier
        // reports and logs would be counted again.
        m_home = m_place.path() + "/" + name;
        m_work = m_home + "/work";
        QDir().mkpath(m_work);
        QDir().mkpath(m_home + "/runtime");
        // The runtime folder has to belong to its user alone (mode 0700); Qt complains about wider
        // permissions.
        QFile::setPermissions(m_home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_home);
        // The stub's logs and reports come to lie under this folder, where they are read back
        // below.
        environment.insert("XDG_DATA_HOME", m_home + "/data");
        environment.insert("XDG_CONFIG_HOME", m_home + "/config");
        environment.insert("XDG_RUNTIME_DIR", m_home + "/runtime");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Answers set in the environment of whoever runs the tests would reply to the stub's
        // questions. They are removed before the extra entries are added, so a test can still give
        // its own.
        environment.remove("VELMAROK_ANSWER_DIALOGS");
        environment.remove("VELMAROK_CRASH_ANSWERS");
        // The sanitizer's own fault report would come first.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS")
                + (environment.value("ASAN_OPTIONS").isEmpty() ? "" : ":")
                + "handle_segv=0:handle_abort=0:detect_leaks=0");
        // Comes last, so that a test can replace any of the settings above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_work);
        process.start(VELMAROK_CRASHSTUB, arguments);
        CrashStubRun result;
        result.finished = process.waitForFinished(120000);
        // The second wait collects the killed process; its output up to then is still read below
        // and helps to explain the failure.
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        // QProcess gives a meaningful exit code only after a normal exit.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        const QString data = m_home + "/data/VoskletVis";
        result.errorLog = readCrashText(data + "/err.log");
        result.outputLog = readCrashText(data + "/out.log");
        QDir reports(data + "/crashreports");
        result.reports = reports.entryList({ "crash-*.txt" }, QDir::Files);
        if (!result.reports.isEmpty())
            result.firstReport = readCrashText(reports.filePath(result.reports.first()));
        return result;
    }
    QString marker() const { return m_home + "/marker"; }

    // The X's are replaced to make a unique name for each test, and the folder goes with the
    // fixture.
    QTemporaryDir m_place { QString::fromStdString(testoutput::folder().string()) + "/crash-handling-XXXXXX" };
    // Set by run(), or by a test that starts the stub itself; paths built from it belong to the
    // latest run.
    QString m_home;
    QString m_work;
};

std::size_t crashCountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_F(CrashHandling, EachFaultLeavesAReportAndEndsWithOne)
{
    struct Case {
        const char* mode;
        const char* cause;
    };
    // The run "twofaults" has to meet the same expectations as the single faults: one report with
    // the first cause, one pass through the handler and one question.
    for (const Case& c : { Case { "segv", "cause: Segmentation error detected" },
             Case { "abort", "cause: abort called by program" },
             Case { "throw", "cause: An unhandled exception was detected: stub exception" },
             Case { "twofaults", "cause: Segmentation error detected" } }) {
        SCOPED_TRACE(c.mode);
        // The mode also names the home, which keeps the four runs apart. The address is empty and
        // no answers are given.
        const CrashStubRun r = run(c.mode, { c.mode, "" }, { { "CRASHSTUB_UPLOAD_URL", "" } });
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        ASSERT_EQ(r.reports.size(), 1) << r.err;
        EXPECT_NE(r.firstReport.find(c.cause), std::string::npos) << r.firstReport;
        EXPECT_NE(r.firstReport.find("version: "), std::string::npos);
        EXPECT_NE(r.firstReport.find("stack"), std::string::npos);
        // One handling: one question (no one to answer it here: no), no
        // restart.
        EXPECT_EQ(crashCountOf(r.errorLog, "Entering Default Crashhandler"), 1u) << r.errorLog;
        EXPECT_EQ(crashCountOf(r.errorLog, "Showing restart message"), 1u);
        EXPECT_EQ(r.errorLog.find("Restarting application"), std::string::npos);
        // The user on the terminal reads why and where the report is.
        EXPECT_NE(r.err.find("the crash report is in"), std::string::npos) << r.err;
    }
}

TEST_F(CrashHandling, TheReportIsSentOnlyWhenTheUserAgrees)
{
    struct Case {
        const char* what;
        const char* answers; // restart, then send
        bool withUrl;
        bool sent;
    };
    for (const Case& c : { Case { "yes to sending", "no,yes", true, true }, Case { "no to sending", "no,no", true, false },
             Case { "no address", "no,yes", false, false } }) {
        SCOPED_TRACE(c.what);
        // A fresh listener for each case, so its list holds the requests of this run only. It also
        // runs in the case without an address, where the list has to stay empty.
        CrashUploadListener listener;
        // "no,yes" becomes "upload-no-yes". The first and the last case have the same answers, and
        // only the suffix keeps their homes apart.
        const CrashStubRun r = run(QString("upload-%1").arg(c.answers).replace(',', '-') + (c.withUrl ? "" : "-nourl"),
            { "segv", "" },
            { { "CRASHSTUB_UPLOAD_URL", c.withUrl ? QString::fromStdString(listener.url()) : QString() },
                { "VELMAROK_CRASH_ANSWERS", c.answers } });
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        const std::vector<std::string> requests = listener.requests();
        // The report stays in any case.
        EXPECT_EQ(r.reports.size(), 1);
        // Expected in all three cases, so this line in the log does not prove that anything was
        // sent; the listener's list does.
        EXPECT_NE(r.errorLog.find("Sending Crashreport"), std::string::npos);
        // The questions the user saw: the restart, and the sending when
        // there is an address.
        EXPECT_EQ(crashCountOf(r.out, "dialog: Ein Fehler ist aufgetreten."), c.withUrl ? 2u : 1u) << r.out;
        if (!c.sent) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        const std::string& body = requests.front();
        // rfind with position 0 looks at the start only, so this checks that the request begins
        // with the text.
        EXPECT_EQ(body.rfind("POST /rss/crash_report/save_report.php ", 0), 0u);
        const std::size_t file = body.find("name=\"upload_file_minidump\"; filename=\"crash-");
        const std::size_t err = body.find("name=\"err\"");
        const std::size_t out = body.find("name=\"out\"");
        const std::size_t submit = body.find("name=\"submit\"");
        ASSERT_NE(file, std::string::npos) << body;
        // npos is the largest value. A missing part would therefore break one of these comparisons
        // or the last check, and together they prove that all four parts are there and in this
        // order.
        EXPECT_LT(file, err);
        EXPECT_LT(err, out);
        EXPECT_LT(out, submit);
        EXPECT_NE(submit, std::string::npos);
        EXPECT_NE(body.find("send", submit), std::string::npos);
        // The file part is the report, the text parts the logs.
        EXPECT_NE(body.find("cause: Segmentation error detected", file), std::string::npos);
        // Searched from the "out" part on, so a match in the error log before it cannot satisfy
        // the check.
        EXPECT_NE(body.find("crashstub runs segv", out), std::string::npos);
        EXPECT_NE(r.outputLog.find("the crash report was sent"), std::string::npos) << r.outputLog;
    }
}

// An upload address with a password: the upload uses it, but the question,
// the logs and the reporter's command line never show it (the reporter reads
// the address from a file of mode 0600 that it removes).
TEST_F(CrashHandling, TheUploadAddressPasswordIsNeverShown)
{
    CrashUploadListener listener;
    // Puts user and password between the scheme and the listener's host and port, so the upload
    // still arrives here.
    const std::string address = "http://uploader:geheim@" + listener.url().substr(std::string("http://").size());
    const CrashStubRun r = run("upload-credentials", { "segv", "" },
        { { "CRASHSTUB_UPLOAD_URL", QString::fromStdString(address) }, { "VELMAROK_CRASH_ANSWERS", "no,yes" } });
    ASSERT_TRUE(r.finished);
    const std::vector<std::string> requests = listener.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The header carries user and password in Base64, which shows that the upload used them
    // although the texts below must not contain the password.
    EXPECT_NE(requests.front().find("Authorization: Basic"), std::string::npos) << requests.front();
    for (const std::string* text : { &r.out, &r.err, &r.errorLog, &r.outputLog, &r.firstReport })
        EXPECT_EQ(text->find("geheim"), std::string::npos) << *text;
    EXPECT_EQ(r.out.find("--url"), std::string::npos) << r.out;
    const QDir reports(m_home + "/data/VoskletVis/crashreports");
    EXPECT_TRUE(reports.entryList({ "upload-address-*" }, QDir::Files).isEmpty());
}

TEST_F(CrashHandling, FailedUploadsAreLoggedAndAFatalErrorSendsTheErrorLog)
{
    {
        SCOPED_TRACE("the server refuses");
        // The listener takes the whole request before it answers 500, so the request is counted
        // even though the upload fails.
        CrashUploadListener refusing(500);
        const CrashStubRun r = run("refused", { "segv", "" },
            { { "CRASHSTUB_UPLOAD_URL", QString::fromStdString(refusing.url()) }, { "VELMAROK_CRASH_ANSWERS", "no,yes" } });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(refusing.requests().size(), 1u);
        EXPECT_NE(r.errorLog.find("Error while sending Crashreport: the server answered 500"), std::string::npos)
            << r.errorLog;
        // The number tells the failures apart: 3 here, where the server refuses, and 2 below,
        // where no connection comes about.
        EXPECT_NE(r.errorLog.find("Error while sending data: 3"), std::string::npos);
    }
    {
        SCOPED_TRACE("nothing listens");
        int port = 0;
        {
            CrashUploadListener gone;
            port = std::stoi(gone.url().substr(17));
        }
        const CrashStubRun r = run("unreachable", { "segv", "" },
            { { "CRASHSTUB_UPLOAD_URL", QString("http://127.0.0.1:%1/x").arg(port) },
                { "VELMAROK_CRASH_ANSWERS", "no,yes" } });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.errorLog.find("Error while sending data: 2"), std::string::npos) << r.errorLog;
    }
    {
        SCOPED_TRACE("a fatal error the program reports, with no out.log");
        CrashUploadListener listener;
        const CrashStubRun r = run("fatal", { "fatal", "" },
            { { "CRASHSTUB_UPLOAD_URL", QString::fromStdString(listener.url()) }, { "VELMAROK_CRASH_ANSWERS", "no,yes" },
                { "CRASHSTUB_NO_OUT_LOG", "1" } });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.errorLog.find("Could not read Logfile: " + (m_home + "/data/VoskletVis/out.log").toStdString()),
            std::string::npos)
            << r.errorLog;
        ASSERT_EQ(listener.requests().size(), 1u);
        const std::string body = listener.requests().front();
        // For an error the program reports itself, err.log takes the place of the crash report in
        // the file part.
        const std::size_t file = body.find("name=\"upload_file_minidump\"; filename=\"err.log\"");
        ASSERT_NE(file, std::string::npos) << body.substr(0, 2000);
        EXPECT_NE(body.find("stub fatal error", file), std::string::npos);
        // "out" is there, empty.
        const std::size_t out = body.find("name=\"out\"");
        ASSERT_NE(out, std::string::npos);
        const std::size_t content = body.find("\r\n\r\n", out);
        // The blank line ends the part's headers. When the content is empty, the line break and
        // the dashes of the next boundary follow directly.
        EXPECT_EQ(body.compare(content + 4, 4, "\r\n--"), 0) << body.substr(out, 200);
    }
}

TEST_F(CrashHandling, InterruptIsLoggedAndIgnoredTerminationEndsInOrder)
{
    // Started without an address or answers; the stub has to survive the signal and end by itself
    // with 0.
    const CrashStubRun interrupted = run("interrupt", { "interrupt", "" });
    EXPECT_EQ(interrupted.exitCode, 0) << interrupted.err;
    EXPECT_NE(interrupted.out.find("still running after SIGINT"), std::string::npos);
    EXPECT_NE(interrupted.errorLog.find("Received system signal: 2"), std::string::npos) << interrupted.errorLog;
    EXPECT_NE(interrupted.errorLog.find("Handling signal"), std::string::npos);
    EXPECT_TRUE(interrupted.reports.isEmpty());

    // SIGTERM: no question, no report, code 1, and no error line.
    m_home = m_place.path() + "/serve";
    QDir().mkpath(m_home + "/work");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home);
    environment.insert("XDG_DATA_HOME", m_home + "/data");
    environment.insert("XDG_CONFIG_HOME", m_home + "/config");
    environment.insert("XDG_RUNTIME_DIR", m_home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt's offscreen platform leaves its screen objects behind at exit: in
    // the sanitizer build the program's leak check is left to its runs on X.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_home + "/work");
    process.start(VELMAROK_CRASHSTUB, { "serve", "" });
    // "serving" comes once the handlers are in place.
    QByteArray started;
    // The output may come in pieces and is therefore collected. The loop also ends when nothing
    // comes for a minute or the process is gone; the ASSERT then reports it.
    while (!started.contains("serving") && process.waitForReadyRead(60000))
        started += process.readAllStandardOutput();
    ASSERT_TRUE(started.contains("serving")) << started.toStdString();
    // Sends SIGTERM. Before the handlers are in place it would end the process by its default
    // action, and the exit would not be a normal one.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const std::string errorLog = readCrashText(m_home + "/data/VoskletVis/err.log");
    const std::string outputLog = readCrashText(m_home + "/data/VoskletVis/out.log");
    EXPECT_NE(outputLog.find("Kill executed by user"), std::string::npos) << outputLog;
    EXPECT_EQ(errorLog.find("[e]"), std::string::npos) << errorLog;
    EXPECT_FALSE(QDir(m_home + "/data/VoskletVis/crashreports").entryList({ "crash-*" }).size() > 0);
    // The settings were saved on the way out.
    QStringList saved;
    // Searches the whole home, so the test does not depend on the folder or the ending of the
    // settings file.
    QDirIterator files(m_home, { "crashstub*" }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        saved << readCrashText(files.next()).c_str();
    EXPECT_TRUE(saved.join('\n').contains("1 2 3")) << saved.join('\n').toStdString();
}

TEST_F(CrashHandling, RestartRunsEveryArgumentInTheStartFolderWithTheLocksFree)
{
    m_home = m_place.path() + "/restart";
    const QString mark = m_home + "/marker";
    // The blanks, the option and the empty argument would be lost or split if the restart joined
    // the arguments to one line and parted it again.
    const CrashStubRun r = run("restart", { "segv", mark, "first argument", "--second", "", "dritte Zeile" },
        { { "CRASHSTUB_UPLOAD_URL", "" }, { "VELMAROK_CRASH_ANSWERS", "yes" } });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorLog.find("Restarting application: " VELMAROK_CRASHSTUB), std::string::npos) << r.errorLog;
    EXPECT_NE(r.errorLog.find("Starting successful: 1"), std::string::npos);
    // The restarted copy writes its record and ends.
    std::string record;
    // The restarted copy runs on its own, and the end of the first process says nothing about it.
    // Polling lasts at least a minute, 600 times 100 ms, and waits for the last argument, so that
    // a half-written record does not end it early.
    for (int i = 0; i < 600 && record.find("dritte Zeile") == std::string::npos; ++i) {
        QThread::msleep(100);
        record = readCrashText(mark + ".restart");
    }
    // The whole record is compared: the start folder, the free lock, then one argument per line.
    // The empty argument shows as an empty line.
    EXPECT_EQ(record,
        "cwd=" + m_work.toStdString() + "\nlock=free\nsegv\n" + mark.toStdString()
            + "\nfirst argument\n--second\n\ndritte Zeile\n");
}
