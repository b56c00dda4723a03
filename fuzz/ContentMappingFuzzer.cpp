// Fuzz target: the content mapping file of the vector layer. The input is
// the file's text. Whatever it holds, a refused file changes neither the
// mapping nor the layer tree's sorting characters, an accepted one adds
// at most one sorting pair per character of its text, and every key maps
// to some text.

#include "fuzz/FuzzSupport.h"
#include "foundation/Log.h"
#include "shapelib/SHPFieldContentMappingQt.h"
#include "shapelib/SHPListView.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const fuzzsupport::Check fuzzCheck("content_mapping");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        return true;
    }();
    (void)quiet;

    // The sorting pairs only ever grow: start each input from none.
    shp::SHPListItem::setSortCharacterMap({});
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    shp::SHPFieldContentMappingQt mapping;
    const bool loaded = mapping.loadData(bytes, "fuzz input");
    if (!loaded) {
        fuzzCheck(mapping.size() == 0, "a refused file entered mappings");
        fuzzCheck(shp::SHPListItem::sortCharacters().empty(), "a refused file added sorting pairs");
        return 0;
    }
    fuzzCheck(shp::SHPListItem::sortCharacters().size() <= size, "more sorting pairs than characters");
    fuzzCheck(mapping.map(L"unlikely key \x1f") == L"unlikely key \x1f", "a missing key does not map to itself");
    (void)mapping.map(L"");
    return 0;
}
