#pragma once
// Runs work that may end or stall the process it runs in (the import
// library on a model file from outside: it aborts on some broken files and
// spins for minutes on others) in a child process of its own, with limits
// on its time and memory. The child is a fork of the caller: it runs the
// work, sends its answer (bytes) back through a pipe and ends without
// running the program's exit handlers. An abort, a crash, a stall beyond
// the time limit or a memory limit reached in the child ends only the
// child; the caller gets false and a sentence that says what happened.
//
// The child starts no thread and touches no GL, Qt or logging state: the
// work only reads its file and builds plain data. Under the address and
// thread checkers the memory limit is not set (their runtimes reserve
// address space far beyond any limit); the time limit holds in every build.
//
// Threads: any thread may run a call; calls are independent.

#include <cstdint>
#include <functional>
#include <string>

class ModelImportProcess {
public:
    struct Limits {
        // Wall-clock time of the child, start to answer.
        int seconds = 60;
        // Address space of the child (0: none).
        std::uint64_t memoryBytes = std::uint64_t(4) << 30;
    };

    // The work: fills answer and returns true, or returns false with the
    // reason in error; an exception counts as a failure with its text.
    using Work = std::function<bool(std::string& answer, std::string& error)>;

    // Runs work in a child. True with the child's answer; false with why
    // (the work's own error, or what ended the child).
    static bool run(const Work& work, const Limits& limits, std::string& answer, std::string& why);

    // The limits the model readers use; tests shorten them.
    static Limits defaultLimits();
    static void setDefaultLimits(const Limits& limits);

    // Whether imports run in a child (default on). Off, run() calls the work
    // in the calling process: for programs that already are such a child,
    // and for fuzzing, which must see the library's faults itself.
    static void setEnabled(bool enabled);
    // False in builds whose checking runtime reserves more address space
    // than any limit: there the memory limit is not set.
    static bool memoryLimitApplies();
    static bool enabled();
};
