#pragma once
// The mapserver program run by a test: started with arguments, its standard
// output read line by line, signalled, waited for. A program still running
// when the object goes is killed.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace clienttest {

struct MapServerProgram {
    pid_t pid = -1;
    std::FILE* out = nullptr;

    explicit MapServerProgram(const std::vector<std::string>& args)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv;
        std::vector<std::string> all { VELMAROK_MAPSERVER };
        all.insert(all.end(), args.begin(), args.end());
        for (std::string& arg : all)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid, VELMAROK_MAPSERVER, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out = fdopen(pipeFds[0], "r");
        // Unbuffered, so that a wait on the pipe sees every byte not yet read.
        if (out)
            setvbuf(out, nullptr, _IONBF, 0);
    }
    ~MapServerProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out)
            std::fclose(out);
    }
    MapServerProgram(const MapServerProgram&) = delete;
    MapServerProgram& operator=(const MapServerProgram&) = delete;

    // The next line; empty at the end of the output.
    std::string line()
    {
        char text[512] = {};
        if (!out || !std::fgets(text, sizeof text, out))
            return std::string();
        return text;
    }
    // The next line, or nothing when none begins within the bound.
    std::string lineWithin(int milliseconds)
    {
        pollfd fd { out ? fileno(out) : -1, POLLIN, 0 };
        if (!out || ::poll(&fd, 1, milliseconds) <= 0)
            return std::string();
        return line();
    }
    // The exit status, or -1 when it did not exit normally.
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Killed at once, as by a crash or an operator.
    void killHard()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

} // namespace clienttest
