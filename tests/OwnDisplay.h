#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// An X server of the test's own. Keys held and buttons pressed follow the
// input focus as for a user: on a display shared with other test programs,
// whose windows come and go, the focus would move away in the middle of a
// step. Without Xvfb the test stays on the display it was given.
class OwnDisplay {
public:
    OwnDisplay()
    {
        // The death tests' children run the test again: they stay on the
        // display their parent made.
        if (std::getenv("VELMAROK_TEST_OWN_DISPLAY"))
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            // The server keeps none of the test's pipes open (the death
            // test's parent waits for its child's pipe to close).
            for (int other = 3; other < 1024; ++other)
                if (other != fds[1])
                    close(other);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients; a failed
        // start closes the pipe without one.
        std::string number;
        char c = 0;
        pollfd wait { fds[0], POLLIN, 0 };
        while (poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (m_pid > 0 && !number.empty() && c == '\n') {
            m_previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
            setenv("DISPLAY", (":" + number).c_str(), 1);
            setenv("VELMAROK_TEST_OWN_DISPLAY", "1", 1);
            m_active = true;
        }
    }
    // The display was made here.
    bool active() const { return m_active; }
    // Ends the X server now: the display goes away under the programs on it,
    // as at the end of a user's session.
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    ~OwnDisplay()
    {
        if (m_active) {
            setenv("DISPLAY", m_previous.c_str(), 1);
            unsetenv("VELMAROK_TEST_OWN_DISPLAY");
        }
        stop();
    }

private:
    pid_t m_pid = -1;
    bool m_active = false;
    std::string m_previous;
};

} // namespace testsupport
