#pragma once
// What the client protocol's tests share: a listener and a handler that
// record what reaches them, a dataset made by makedataset, and waiting for
// a condition with a bound.

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/ConnectionListener.h"
#include "net/ResourceHandler.h"
#include "net/ResourceIdentifier.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace clienttest {

// Polls the condition until it holds or the bound passes (a bound, not a
// measured time: the tests never depend on how long something takes).
inline bool eventually(const std::function<bool()>& condition, float seconds = 20.0f)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<float>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records every call; stops each connect-with-retry loop after one attempt,
// as the program's own listener does.
class RecordingListener : public voskletNet::ConnectionListener {
public:
    void attach(voskletNet::VoskletClientProtocol*) override { add("attach"); }
    void keepAlive() override { add("keepAlive"); }
    void reportStatistics() override { add("reportStatistics"); }
    void noteFromServer(const voskletNet::NoteFromServer& note) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        notes.push_back(note);
        calls.push_back("noteFromServer");
    }
    void loadingStarted(int) override { add("loadingStarted"); }
    void connectionLost(const voskletNet::ConnectionError& error, bool& stop) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lostCodes.push_back(error.code());
        calls.push_back("connectionLost");
        stop = true;
    }
    void setDownloadRange(std::uint32_t, std::uint32_t) override { add("setDownloadRange"); }
    void downloadProgress(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) override
    {
        add("downloadProgress");
    }
    void detach() override { add("detach"); }
    void persistentDataReady() override { add("persistentDataReady"); }
    void tocLoaded() override { add("tocLoaded"); }

    std::vector<std::string> callList() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return calls;
    }
    std::vector<voskletNet::NoteFromServer> noteList() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return notes;
    }
    std::vector<int> lostCodeList() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return lostCodes;
    }

private:
    void add(const char* call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back(call);
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> calls;
    std::vector<voskletNet::NoteFromServer> notes;
    std::vector<int> lostCodes;
};

// Takes every identifier of its type; counts finish calls.
class RecordingHandler : public voskletNet::ResourceHandler {
public:
    explicit RecordingHandler(const std::string& type)
        : ResourceHandler(type)
    {
    }
    bool accepts(const std::string&) const override { return true; }
    bool handle(const std::string&, const std::string& identifier, const SharedByteBufferRef& data,
        std::uint32_t offset) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(identifier + "=" + data.toString(offset));
        return true;
    }
    void finish() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_finished;
    }
    std::vector<std::string> received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    int finished() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    int m_finished = 0;
};

inline void pointAt(voskletNet::ClientConnectionData& data, int port)
{
    data.setServerName("127.0.0.1");
    data.setServerPort(port);
}

// A port on which nothing listens (taken from the system, then let go).
int closedPort();

// A small dataset made by makedataset into the test folder, once per run:
// "geometry" and "texturemap", 4 levels, a few cells missing on the last.
const std::string& smallDataset();

// Runs a program to its end; its exit status, -1 when it did not exit.
inline int runProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace clienttest
