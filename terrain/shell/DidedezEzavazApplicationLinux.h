#pragma once
// The application object the program creates: DidedezEzavazApplication
// with the platform's part of the start-up filled in.
//
// - acquireInitializationLock: the lock INITMUTEX. A second copy that starts
//   while the first is still starting waits in InitPendingWidget, which
//   polls every 5 seconds and closes once the lock is free; "Prozess
//   beenden" first ends this user's other copies of the same program file.
//   Either way the second copy then ends with exit code 1.
// - acquireApplicationLock: the lock APPMUTEX for the whole run (none when
//   empty). A second copy shows the message, asks the running copy (through
//   a local socket beside the lock) to raise its window unless
//   APPMUTEX_BEHAVIOUR is "QUIT", and ends with exit code 1. The running
//   copy answers such requests for as long as it holds the lock.
// - runSystemCheck: the external check program (see runExternalSystemCheck);
//   in network mode its findings go out as the start report.
//
// GUI thread only.

#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/base/SessionLogging.h"
#include "terrain/base/OkCancelDialog.h"

#include <QString>

#include <functional>
#include <string>

class QLocalServer;
class QTimer;

class DidedezEzavazApplicationLinux : public DidedezEzavazApplication {
    Q_OBJECT
public:
    DidedezEzavazApplicationLinux(int& argc, char** argv);
    ~DidedezEzavazApplicationLinux() override;

    void initPlatform() override;
    bool runSystemCheck() override;
    ApplicationLock* acquireApplicationLock() override;
    ApplicationLock* acquireInitializationLock() override;

public slots:
    void checkInitializationMutex(bool& free);

private:
    void listenForRaiseRequests(const QString& lockName);

    std::unique_ptr<ApplicationLock> m_pendingInitializationLock;
    QLocalServer* m_raiseServer = nullptr;
};

// The dialog of a second copy that waits for the first one's start.
class InitPendingWidget : public OkCancelDialog {
    Q_OBJECT
public:
    InitPendingWidget(QWidget* parent, int intervalSeconds);
signals:
    void checkInitState(bool& free);
public slots:
    void canClose();

private:
    QTimer* m_timer;
};

// The end of a refused second copy: logs, shows the message, optionally
// asks the running copy to raise its window, ends with exit code 1.
class ExitBehavior {
public:
    ExitBehavior(const QString& message, const QString& windowTitle, bool bringToFront, const QString& lockName);
    virtual ~ExitBehavior() = default;
    [[noreturn]] virtual void execute();
    // True when the running copy found and raised its window.
    bool bringExistingWindowToFront();

private:
    QString m_message;
    QString m_windowTitle;
    bool m_bringToFront;
    QString m_lockName;
};

// Ends (SIGTERM) every other process of this user whose program file is the
// given file; the number of processes signalled.
int terminateOtherInstances(const QString& programFile);

// The system check. Empty paths: skipped, true. A missing file: skipped
// with a warning, true. A check program outside the program's own folder
// is refused (false); one that does not end within the time-out is killed
// and counts as failed. Otherwise the result holds the segment's INI text
// and SYSTEM_CHECK/EXIT_CODE; true for the exit codes 0 and 23.
bool runExternalSystemCheck(const std::string& applicationFile, const std::string& configurationFile, INIFile& result,
    int timeoutSeconds = 120);

// The start report's record.
using CheckResult = SessionLogging::CheckResult;
// The record filled from a check result (the driver date as year.month.day
// when it reads day.month.year with a year above 1000).
CheckResult makeCheckResult(const INIFile& result, const std::string& collection);
std::string reorderDriverDate(const std::string& date);
// Fills the record, writes it to the log as a message line "start report:
// ver=... col=... chk=..." and hands it to the usage statistics.
void sendSystemCheckReport(const INIFile& result, const std::string& collection);
