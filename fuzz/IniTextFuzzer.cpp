// Fuzz target: the INI store's text form (plain load), with includes off.
// Parses the input as an INI file, then reads every key the way callers do
// (variable expansion, typed reads, lists, localized keys) and writes the
// store back as text.

#include "config/INIFile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// "#!include" lines would open files named by the input; they become plain
// comments here.
std::string withoutIncludes(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = text.find("#!"); at != std::string::npos; at = text.find("#!", at + 2))
        text[at + 1] = '?';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(withoutIncludes(data, size));
    INIFile ini;
    ini.loadFromStream(in);

    std::size_t checksum = 0;
    for (const std::string& key : ini.keys()) {
        checksum += ini.getString(key).size();
        checksum += static_cast<std::size_t>(ini.getInt(key));
        checksum += ini.getBool(key) ? 1 : 0;
        checksum += static_cast<std::size_t>(ini.getDouble(key) != 0.0);
        checksum += static_cast<std::size_t>(ini.getIntClamped(key, 5, 0, 10));
        checksum += ini.getLocalizedString(key).size();
    }
    for (const std::string& base : ini.baseKeys())
        checksum += ini.getList(base).size();
    checksum += ini.userSettings().size();

    INIFile copy(ini);
    copy.setString("FUZZ/KEY", "${FUZZ/KEY}x");
    checksum += copy.getString("FUZZ/KEY").size();

    std::ostringstream out;
    ini.toText(out);
    std::istringstream back(out.str());
    INIFile reread;
    reread.loadFromStream(back);
    checksum += reread.keys().size();

    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
