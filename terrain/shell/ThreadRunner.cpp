#include "terrain/shell/ThreadRunner.h"

#include "config/INIFile.h"
#include "engine/heights/TerrainException.h"
#include "foundation/Exception.h"
#include "foundation/Log.h"

#include "terrain/shell/ShellKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <exception>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

ThreadRunner::ThreadRunner(DidedezEzavazApplication* application, Job job)
    : m_application(application)
    , m_job(std::move(job))
{
}

std::string ThreadRunner::currentExceptionText()
{
    try {
        throw;
    } catch (const utils::Exception& e) {
        return e.diagnosticText();
    } catch (const TerrainException& e) {
        return e.displayText();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error condition";
    }
}

void ThreadRunner::run()
{
    m_failed = false;
    m_errorText.clear();
    m_error = nullptr;
    try {
        m_job(INIFile::instance());
    } catch (...) {
        m_errorText = currentExceptionText();
        m_error = std::current_exception();
        m_failed = true;
    }
    m_done.store(true, std::memory_order_release);
}

void ThreadRunner::execute(DidedezEzavazApplication* application, Job job, const std::string& what)
{
    // Never deleted: the runners of the start-ups live, listed, until the
    // process ends (one that took too long may still be running then).
    static auto* runners = new std::vector<ThreadRunner*>;
    const double limit = keys::startupJobTimeLimit.get();
    auto* runner = new ThreadRunner(application, std::move(job));
    runners->push_back(runner);
    QElapsedTimer clock;
    clock.start();
    runner->start(QThread::InheritPriority);
    while (!runner->m_done.load(std::memory_order_acquire)) {
        if (limit > 0 && double(clock.elapsed()) > limit * 1000.0) {
            std::ostringstream text;
            text << (what.empty() ? std::string("A loading step of the scene") : "Loading " + what)
                 << " did not finish within " << limit
                 << " seconds (STARTUP_JOB_TIME_LIMIT): a file it reads may lie on a drive that does not answer";
            logging::error() << text.str();
            throw std::runtime_error(text.str());
        }
        // Back at once when the job ends; meanwhile the GUI thread keeps
        // the splash screen and the windows answering.
        if (runner->wait(1))
            break;
        QCoreApplication::processEvents();
    }
    runner->wait();
    if (runner->failed()) {
        logging::error() << "Caught exception in EXECUTE_THREADED: " << runner->errorText();
        // The job's exception travels inside, for a caller that wants more
        // than the text; the runner, which lives on, lets go of it.
        try {
            std::rethrow_exception(std::exchange(runner->m_error, nullptr));
        } catch (...) {
            std::throw_with_nested(std::runtime_error(runner->errorText()));
        }
    }
}
