#pragma once
// The crash reporter: a separate run of the program,
//
//   velmarok --crash-reporter --url U --crash-dir D --err-log E --out-log O
//            --cwd W --program P [--release LOCK]... --report R --dump F
//            --cause TEXT -- ARGUMENTS...
//
// that the crashed process becomes (DidedezEzavazCrashManager.h). It asks
// whether the program shall start again, reads both logs, releases the
// crashed run's lock files and restarts P with the ARGUMENTS in W when the
// answer was yes, then, when an upload address is set, asks whether to send
// the report and posts it (CrashReportSenderCurl) only when the answer was
// yes. The report file R stays in the crash-report folder either way. Ends
// with exit code 1.
//
// The questions are message boxes. Where no one can answer them (no screen
// and no answering hook) the answer is no. For the program's own tests,
// VELMAROK_CRASH_ANSWERS="yes,no" answers the questions in order (restart,
// then send), each printed as the answering hook prints a dialog.

#include <QObject>

#include <map>
#include <string>
#include <vector>

class CrashReportSender {
public:
    virtual ~CrashReportSender() = default;
    // Posts the form: "upload_file_minidump" (the file at dumpPath, sent
    // under its own file name), one text part per entry of files in key
    // order, "submit" = "send". 0 when the server answered with a 2xx code;
    // otherwise an error code and the reason in message.
    virtual int send(const std::string& url, const std::map<std::string, std::string>& files,
        const std::string& dumpPath, std::string& message)
        = 0;
};

class CrashReportSenderCurl : public CrashReportSender {
public:
    // Codes: 1 no handle, 2 a transfer error (time-out included), 3 an
    // answer outside 200-299.
    int send(const std::string& url, const std::map<std::string, std::string>& files, const std::string& dumpPath,
        std::string& message) override;
    // The whole transfer's limit.
    long timeoutSeconds = 60;
};

struct CrashReporterOptions {
    std::string uploadAddress;
    std::string crashReportDirectory;
    std::string errorLog;
    std::string outputLog;
    std::string workingDirectory;
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> lockFiles;
    std::string reportPath;
    std::string dumpPath;
    std::string cause;
};

class CrashHandler {
public:
    virtual ~CrashHandler() = default;
    virtual bool handleCrash(bool succeeded, const std::string& dumpPath) = 0;
    virtual std::map<std::string, std::string> readLogFile() = 0;
    virtual bool restartApplication() = 0;
    virtual int sendReport(const std::map<std::string, std::string>& files, const std::string& dumpPath) = 0;
    virtual bool askQuestion(const std::string& title, const std::string& text) = 0;
};

class DefaultCrashHandler : public QObject, public CrashHandler {
    Q_OBJECT
public:
    explicit DefaultCrashHandler(const CrashReporterOptions& options);

    // The sequence above; returns succeeded.
    bool handleCrash(bool succeeded, const std::string& dumpPath) override;
    // {"err": error log, "out": output log}; a log that cannot be read is
    // empty and logged as "Could not read Logfile: <path>".
    std::map<std::string, std::string> readLogFile() override;
    // Releases the lock files, then starts the program detached; true when
    // it started.
    bool restartApplication() override;
    int sendReport(const std::map<std::string, std::string>& files, const std::string& dumpPath) override;
    // A yes/no message box (see the answering rules above).
    bool askQuestion(const std::string& title, const std::string& text) override;

    virtual CrashReportSender* createCrashReportSender();

private:
    // Removes the lock files of the crashed run.
    void releaseLocks();

    CrashReporterOptions m_options;
};

// The whole file as text, cut at the first zero byte; false when it cannot
// be read.
bool readWholeFile(const std::string& path, std::string& text);

// Whether the command line asks for the crash reporter, and its run (the
// exit code).
bool isCrashReporterCall(int argc, char** argv);
int runCrashReporter(int argc, char** argv);
