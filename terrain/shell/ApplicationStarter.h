#pragma once
// From the program's entry to the end of the event loop.
//
// main() starts the start-up logging, describes the machine in it and hands
// startApplication to a launcher; startApplication creates the application
// object, runs the one-time set-up, opens the configuration and runs the
// event loop. Its result is the exit code: the loop's result after a normal
// run, 1 when start-up stops or a fatal error ends the program.
//
// Main (GUI) thread only.

#include <string>

using StartFunction = int (*)(int* argc, char** argv);

class ApplicationStarter {
public:
    virtual int run(StartFunction start, int* argc, char** argv) = 0;

protected:
    ~ApplicationStarter() = default;
};

class DefaultApplicationStarter : public ApplicationStarter {
public:
    // Writes "using DefaultApplicationStarter".
    DefaultApplicationStarter();
    int run(StartFunction start, int* argc, char** argv) override;
};

int startApplication(int* argc, char** argv);

// The process's working directory; "" when it cannot be determined.
std::string getWorkingDirectory();

// main() from the start-up logging on.
int runProgram(int argc, char** argv);
