#pragma once
// The program's command line: the option block and its parser.
//
//   velmarok [options] [scene file]
//
// A command line that does not parse is a warning, never a stop: the program
// goes on with the initial option block.

#include <string>

struct ApplicationOptions {
    std::string iniFile; // inifile (-i), or the positional argument
    int debugLevel = 10; // debug (-D): the log levels
    bool skipSystemTest = false; // no_systemtest (-s)
    bool updated = false; // updated (-u)
    bool keepWorkingDirectory = true; // keep_working_dir (-k); false after a good parse without it
    bool noRemoteIni = false; // no_remote_ini
    bool showHelp = false; // help (-h): print the options and stop
    int argc = 0;
    char** argv = nullptr;
};

// Parses the arguments after the program name. On a parse error writes the
// warning "Error parsing command line arguments: " with the parser's text
// (level 50) and returns the initial block (with argc and argv).
ApplicationOptions parseCommandLine(int argc, char** argv);

// The option table as --help prints it, under the caption "Allowed options".
std::string commandLineHelpText();
