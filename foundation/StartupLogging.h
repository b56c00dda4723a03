#pragma once
// Keeps the log lines written before the configuration is known.
//
// main() starts it with the user's home directory: standard output and
// standard error go into "velmarok_out.log" and "velmarok_err.log" there.
// Once the per-user data directory is known the application stops it, copies
// the two files to the final log files (copyTo) and appends there itself, so
// the final logs begin with the start-up lines.
//
// Main thread, start-up only. No operation throws; failures are error lines.

#include <string>

class StartupLogging {
public:
    static void start(const std::string& directory);
    static void stop();
    // Copies the start-up files to the targets (replacing them), then deletes
    // the start-up files. Stops at the first failing step.
    static void copyTo(const std::string& outputTarget, const std::string& errorTarget);

    static bool isStarted();
    // The start-up files below the directory given to start().
    static std::string outPath();
    static std::string errPath();
};
