// Fuzz target: enciphered INI files. The input is the file; it is read as
// enciphered and, failing that, as only compressed (the forms a start-up
// load accepts), then every key is read with variable expansion.

#include "FuzzSupport.h"

#include "config/INIFile.h"
#include "config/IniCipherTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    installIniCiphers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::MemoryFile file("ini-enciphered");
    const std::string& path = file.fill(data, size);

    INIFile ini;
    if (!ini.loadEncrypted(path, std::string(), INIFile::CipherForm::Either))
        return 0;
    std::size_t checksum = 0;
    for (const std::string& key : ini.keys())
        checksum += ini.getString(key).size() + static_cast<std::size_t>(ini.getInt(key));
    for (const std::string& base : ini.baseKeys())
        checksum += ini.getList(base).size();
    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
