#pragma once
// Runs one loading job of the scene set-up on a worker thread while the GUI
// thread keeps the splash screen and the windows live:
//
//   ThreadRunner::execute(application, [](INIFile& ini) { ... });
//
// execute starts the runner, then, until it has finished, waits up to 1 ms
// for its end and lets the toolkit process all pending events (a job that
// ends within the wait returns at once, its events left to the next). When
// the job threw, it logs
// "Caught exception in EXECUTE_THREADED: " and the error text, and throws
// std::runtime_error with that text, with the job's own exception nested in
// it (std::rethrow_if_nested gives the caller the original: a
// TerrainException with its reason, say). No other job runs meanwhile.
// The wait is bounded by STARTUP_JOB_TIME_LIMIT seconds (300; 0 or less:
// none): a job still running then is left to itself (its runner lives on)
// and execute throws std::runtime_error naming it, so that the start-up ends
// with a dialog instead of a splash screen that waits for ever.
//
// Threads: the job runs on the runner's thread with the process-wide INI
// store; it may call the engine widget and the engine, which the GUI thread
// does not touch while it waits, but makes no GL calls and touches no
// widget's painting. The error flag, text and exception are written by the
// worker before it sets its done flag (release) and read by the GUI thread
// only after it has seen that flag (acquire).

#include <QThread>

#include <atomic>
#include <exception>
#include <functional>
#include <string>

class DidedezEzavazApplication;
class INIFile;

class ThreadRunner : public QThread {
    Q_OBJECT
public:
    using Job = std::function<void(INIFile&)>;

    ThreadRunner(DidedezEzavazApplication* application, Job job);

    bool failed() const { return m_failed; }
    const std::string& errorText() const { return m_errorText; }
    // The job's exception, or null.
    std::exception_ptr error() const { return m_error; }

    // Creates a runner, runs the job through it and waits (GUI thread); the
    // runner lives on until the process ends. Throws as described above.
    // `what` names the job in the message of a job that takes too long.
    static void execute(DidedezEzavazApplication* application, Job job, const std::string& what = std::string());

    // The text a thrown exception becomes: a utils::Exception's diagnostic
    // text, "Terrain exception." or the message of a TerrainException, any
    // other exception's what(), else "Unknown error condition". Call it
    // inside a catch block only.
    static std::string currentExceptionText();

protected:
    void run() override;

private:
    DidedezEzavazApplication* m_application;
    Job m_job;
    bool m_failed = false;
    std::string m_errorText;
    std::exception_ptr m_error;
    std::atomic<bool> m_done { false };
};
