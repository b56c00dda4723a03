#pragma once
// Moves the log output from the start-up files into the per-user log files
// "out.log" and "err.log", which then begin with the start-up lines.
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

// The files that the log output goes to after rerouteLogOutput; before it
// the usual "out.log" and "err.log".
std::string currentOutputLogPath();
std::string currentErrorLogPath();
