#pragma once
// Moves the log output from the start-up files ("velmarok_out.log" and
// "velmarok_err.log", which main() starts in the same per-user data folder)
// into the per-user log files "out.log" and "err.log", which then begin with
// the start-up lines.
//
// A copy of the program that is already running keeps writing its own log
// files: the first copy to reroute holds the lock file "logs.lock" beside
// them until it ends. A later copy that finds the lock held leaves those
// files alone and logs into "out_<process id>.log" and "err_<process id>.log"
// instead.
//
// GUI thread, once, before any worker thread exists.

#include <string>

void rerouteLogOutput();
// For a start that ends before the scene set-up rerouted the log output:
// the same move, without the two "Rerouting to" lines on the terminal, so
// that "out.log" and "err.log" hold every run's lines, however early it
// ended. Does nothing once rerouted or when start-up logging never started.
void settleLogOutput();
// Stops start-up logging and deletes its files (a run that only printed its
// help): the logs of the last real run stay as they were.
void discardStartupLogs();
bool logOutputRerouted();

// The files that the log output goes to after rerouteLogOutput; before it
// the usual "out.log" and "err.log".
std::string currentOutputLogPath();
std::string currentErrorLogPath();
