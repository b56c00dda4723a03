#include "terrain/shell/ApplicationOptions.h"

#include "terrain/shell/DidedezEzavazCrashManager.h"

#include "foundation/Log.h"

#include <boost/program_options.hpp>

#include <sstream>

namespace po = boost::program_options;

namespace {

po::options_description optionsDescription(ApplicationOptions& options)
{
    po::options_description description("Allowed options");
    // clang-format off
    description.add_options()
        ("help,h", "Show this list of options")
        ("debug,D", po::value<int>(&options.debugLevel), "Set debug level")
        ("inifile,i", po::value<std::string>(&options.iniFile), "Specify ini file to load automatically")
        ("no_systemtest,s", "Skip system test on startup")
        ("updated,u", "Skip update test on startup")
        ("keep_working_dir,k", "Keeps the currently set working dir")
        ("no_remote_ini", "Does not try to get the real ini from server but uses the given one");
    // clang-format on
    return description;
}

} // namespace

ApplicationOptions parseCommandLine(int argc, char** argv)
{
    ApplicationOptions initial;
    initial.argc = argc;
    initial.argv = argv;

    ApplicationOptions parsed = initial;
    try {
        po::options_description description = optionsDescription(parsed);
        po::positional_options_description positional;
        positional.add("inifile", -1);
        po::variables_map variables;
        po::store(po::command_line_parser(argc, argv).options(description).positional(positional).run(), variables);
        po::notify(variables);
        parsed.showHelp = variables.count("help") > 0;
        parsed.skipSystemTest = variables.count("no_systemtest") > 0;
        parsed.updated = variables.count("updated") > 0;
        parsed.keepWorkingDirectory = variables.count("keep_working_dir") > 0;
        parsed.noRemoteIni = variables.count("no_remote_ini") > 0;
        return parsed;
    } catch (const std::exception& e) {
        logging::warning(50) << "Error parsing command line arguments: " << e.what();
        // The program goes on without the options; the user is told.
        tellOnTerminal(std::string("the command line was not understood: ") + e.what()
            + " (\"velmarok --help\" lists the options); starting without its options");
        return initial;
    }
}

std::string commandLineHelpText()
{
    ApplicationOptions options;
    std::ostringstream text;
    text << optionsDescription(options);
    return text.str();
}
