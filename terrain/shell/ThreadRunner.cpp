#include "terrain/shell/ThreadRunner.h"

#include "config/INIFile.h"
#include "engine/heights/TerrainException.h"
#include "foundation/Exception.h"
#include "foundation/Log.h"

#include <QCoreApplication>

#include <exception>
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

void ThreadRunner::execute(DidedezEzavazApplication* application, Job job)
{
    // Never deleted: the runners of the start-ups live, listed, until the
    // process ends.
    static auto* runners = new std::vector<ThreadRunner*>;
    auto* runner = new ThreadRunner(application, std::move(job));
    runners->push_back(runner);
    runner->start(QThread::InheritPriority);
    while (!runner->m_done.load(std::memory_order_acquire)) {
        QThread::msleep(1);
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
