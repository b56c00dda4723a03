// Writes the seed corpus of every fuzz target with the project's own
// writers: fuzz_make_corpus <corpus folder> (normally fuzz/corpus). Each
// target gets a few small files in <corpus folder>/<target>/. The files
// are committed; run this again only when a format or writer changes.

#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "terrain-support/ChunkedIO.h"
#include "tests/terrain-support/LosslessJpegTestEncoder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path g_root;

fs::path targetDir(const std::string& target)
{
    fs::path dir = g_root / target;
    fs::create_directories(dir);
    return dir;
}

void writeBytes(const fs::path& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A few stores: sections, lists, variables, user settings, odd spacing.
std::vector<INIFile> sampleStores()
{
    std::vector<INIFile> stores(3);
    stores[0].setString("BASE_DIR", "/opt/velmarok");
    stores[0].setString("NETWORK/ACTIVE", "1");
    stores[0].setString("NETWORK/PROXY_SERVER_PORT", "8080");
    stores[0].setString("PATHS/DATA", "${BASE_DIR}/data");
    stores[0].setString("PATHS/CACHE", "${PATHS/DATA}/cache");

    stores[1].setString("TRANSLATION_LANGUAGE_ID_0", "DE");
    stores[1].setString("TRANSLATION_LANGUAGE_ID_1", "EN");
    stores[1].setString("TRANSLATION_LANGUAGE_ID_2", "IT");
    stores[1].setString("HELP_PAGE", "help.html");
    stores[1].setString("HELP_PAGE_EN", "help_en.html");
    stores[1].setString("AVAILABILITY/PRINT", "true");
    stores[1].setString("VIEW/FOV", "45.5");

    stores[2].setString("A", "${B}${B}");
    stores[2].setString("B", "${C}-${C}");
    stores[2].setString("C", "x");
    stores[2].setString("LOOP/A", "${LOOP/B}");
    stores[2].setString("LOOP/B", "${LOOP/A}");
    return stores;
}

void makeIniText()
{
    const fs::path dir = targetDir("ini_text");
    std::vector<INIFile> stores = sampleStores();
    for (std::size_t i = 0; i < stores.size(); ++i)
        stores[i].save((dir / ("store" + std::to_string(i) + ".ini")).string());
    // Hand-written forms the writer does not produce: sections, comments,
    // user settings, CR LF line ends.
    const std::string sections = "# comment\r\n[NETWORK]\r\nACTIVE = 1\r\n[GLOBAL]\r\nROOT=${NETWORK/ACTIVE}\r\n"
                                 "[USER_SETTINGS]\r\nNETWORK/ACTIVE\r\n[ VIEW ]\r\n\tFOV = 30 \r\n";
    writeBytes(dir / "sections.ini", sections.data(), sections.size());
}

void makeIniEnciphered()
{
    const fs::path dir = targetDir("ini_enciphered");
    std::vector<INIFile> stores = sampleStores();
    restoreDoNothingIniCiphers();
    stores[0].saveEncrypted((dir / "compressed-only.cfg").string(), std::string());
    installIniCiphers();
    for (std::size_t i = 0; i < stores.size(); ++i)
        stores[i].saveEncrypted((dir / ("store" + std::to_string(i) + ".cfg")).string(), std::string());
    INIFile empty;
    empty.saveEncrypted((dir / "empty.cfg").string(), std::string());
}

void makeChunkedContainer()
{
    const fs::path dir = targetDir("chunked_container");
    {
        io::ChunkedIO out((dir / "empty.cpm").string(), io::ChunkedIO::Write | io::ChunkedIO::Truncate);
        out.setFileType("CMPM");
    }
    {
        io::ChunkedIO out((dir / "subchunks.cpm").string(), io::ChunkedIO::Write | io::ChunkedIO::Truncate);
        out.setFileType("CMPM");
        for (int i = 0; i < 3; ++i) {
            io::Chunk* chunk = out.createChunk("CMSH");
            io::writeSubChunk(*chunk, "REST", "abcdefgh", 8);
            const char name[] = { 4, 0, 0, 0, 'a', 'b', 'c', 0 };
            io::writeSubChunk(*chunk, "NAME", name, sizeof name);
        }
    }
    {
        // Rewritten: a grown chunk moves and leaves a gap in the file.
        const std::string path = (dir / "gaps.cpm").string();
        {
            io::ChunkedIO out(path, io::ChunkedIO::Write | io::ChunkedIO::Truncate);
            out.setFileType("TEST");
            out.createChunk("AAAA")->write("0123456789", 10);
            out.createChunk("BBBB")->write("abc", 3);
        }
        io::ChunkedIO out(path, io::ChunkedIO::Read | io::ChunkedIO::Write);
        io::Chunk* first = out.getChunk(0);
        first->seek(0, streams::Stream::FromEnd);
        first->write("more data than before", 21);
    }
}

void makeLosslessJpeg()
{
    const fs::path dir = targetDir("lossless_jpeg");
    struct Seed {
        const char* name;
        int width;
        int height;
        ljpegtest::EncodeOptions options;
    };
    auto options = [](int precision, int psv, int restartRows, int components, std::uint8_t marker) {
        ljpegtest::EncodeOptions o;
        o.precision = precision;
        o.psv = psv;
        o.restartRows = restartRows;
        o.components = components;
        o.frameMarker = marker;
        return o;
    };
    ljpegtest::EncodeOptions filled = options(12, 4, 0, 1, 0xC3);
    filled.fillBytes = 2;
    filled.tablesFirst = true;
    filled.pointTransform = 2;
    const Seed seeds[] = {
        { "p16-psv1.ljpg", 8, 8, options(16, 1, 0, 1, 0xC3) },
        { "p12-psv6-restart.ljpg", 9, 7, options(12, 6, 2, 1, 0xC3) },
        { "p8-psv7-three-components.ljpg", 5, 4, options(8, 7, 0, 3, 0xC3) },
        { "p16-sof0-psv5.ljpg", 6, 6, options(16, 5, 3, 1, 0xC0) },
        { "p12-fill-tables-first.ljpg", 4, 5, filled },
    };
    for (const Seed& seed : seeds) {
        const int n = seed.options.components;
        const int bits = seed.options.precision - seed.options.pointTransform;
        std::vector<std::uint16_t> samples(std::size_t(seed.width) * seed.height * n);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) & ((1u << bits) - 1));
        std::vector<std::uint8_t> stream
            = ljpegtest::encodeLosslessJpeg(samples, seed.width, seed.height, seed.options);
        writeBytes(dir / seed.name, stream.data(), stream.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    const std::map<std::string, std::function<void()>> makers = {
        { "ini_text", makeIniText },
        { "ini_enciphered", makeIniEnciphered },
        { "chunked_container", makeChunkedContainer },
        { "lossless_jpeg", makeLosslessJpeg },
    };
    for (const auto& maker : makers) {
        fs::remove_all(g_root / maker.first);
        maker.second();
        std::printf("%s\n", maker.first.c_str());
    }
    return 0;
}
