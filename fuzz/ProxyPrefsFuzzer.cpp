// Fuzz target: the browsers' proxy files, a Firefox prefs.js or user.js and
// an Opera operaprefs.ini, read from the same bytes.

#include "config/ProxySettingsReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string host;
    unsigned port = 0;
    std::size_t checksum = 0;
    if (ProxySettingsReaderFF::parsePrefs(text, host, port))
        checksum += host.size() + port;
    if (ProxySettingsReaderOP::parsePrefs(text, host, port))
        checksum += host.size() + port;
    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
