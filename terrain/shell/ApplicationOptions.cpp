#include "terrain/shell/ApplicationOptions.h"

#include "terrain/shell/DidedezEzavazCrashManager.h"

#include "foundation/Log.h"
#include "foundation/PrintableBytes.h"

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

// What was wrong with the command line, said without the options library's
// own text: its what() fills placeholders such as "%canonical_option%" into
// its template one after the other and searches the result again, so an
// option named after a placeholder never ends that loop. The option's name
// is shown in the printable form, as every byte from outside.
std::string describeOptionError(const po::error_with_option_name& error)
{
    const std::string name = "'" + logging::printable(error.get_option_name()) + "'";
    if (dynamic_cast<const po::unknown_option*>(&error))
        return "unrecognised option " + name;
    if (dynamic_cast<const po::invalid_option_value*>(&error))
        return "the argument for option " + name + " is invalid";
    if (dynamic_cast<const po::multiple_occurrences*>(&error))
        return "option " + name + " cannot be specified more than once";
    if (dynamic_cast<const po::ambiguous_option*>(&error))
        return "option " + name + " is ambiguous";
    if (dynamic_cast<const po::required_option*>(&error))
        return "the option " + name + " is required but missing";
    if (const auto* syntax = dynamic_cast<const po::invalid_command_line_syntax*>(&error)) {
        if (syntax->kind() == po::invalid_syntax::missing_parameter)
            return "the required argument for option " + name + " is missing";
        return "the syntax of option " + name + " is wrong";
    }
    return "option " + name + " was not understood";
}

} // namespace

ApplicationOptions parseCommandLine(int argc, char** argv)
{
    ApplicationOptions initial;
    initial.argc = argc;
    initial.argv = argv;

    ApplicationOptions parsed = initial;
    std::string reason;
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
    } catch (const po::error_with_option_name& e) {
        reason = describeOptionError(e);
    } catch (const std::exception& e) {
        reason = logging::printable(e.what());
    }
    logging::warning(logging::Verbose) << "Error parsing command line arguments: " << reason;
    // The program goes on without the options; the user is told.
    tellOnTerminal("the command line was not understood: " + reason
        + " (\"velmarok --help\" lists the options); starting without its options");
    return initial;
}

std::string commandLineHelpText()
{
    ApplicationOptions options;
    std::ostringstream text;
    text << optionsDescription(options);
    return text.str();
}
