#pragma once
// Writes link files (".tlk"): the INI files that make a linked dataset of a
// source dataset and destination datasets serving chosen tile rectangles,
// with every key as the viewer reads it.
//
//   storewriter::LinkFileContent links;
//   links.sourceDataset = "overview";
//   links.trunkLevels = 6;
//   links.destinations.push_back({ "innsbruck", 33, 21, 5 });  // one tile
//   storewriter::writeLinkFile("/data/overview.tlk", links);
//
// The text is written exactly as given, so that tests can make faulty files
// (a zero extent, a destination outside its pyramid, a name listed twice).

#include <cstdint>
#include <string>
#include <vector>

namespace storewriter {

// One destination section: source tiles (srcX + c, srcY + r) at srcLevel
// map to (dstX + c, dstY + r) at dstLevel.
struct LinkDestination {
    std::string name;
    std::int64_t srcX = 0;
    std::int64_t srcY = 0;
    std::int64_t srcLevel = 0;
    std::int64_t extentX = 1;
    std::int64_t extentY = 1;
    std::int64_t dstX = 0;
    std::int64_t dstY = 0;
    std::int64_t dstLevel = 0;
    bool encrypted = false;
    // Without a section the destination is only listed.
    bool section = true;
};

struct LinkFileContent {
    std::string sourceDataset;
    std::int64_t trunkLevels = 1;
    // Written when set (the reader's default is 0).
    bool hasPriority = false;
    std::uint32_t priority = 0;
    std::vector<LinkDestination> destinations;
    // destination_dataset_0, _1, ... or, with one destination and this
    // false, the single key destination_dataset.
    bool numberedDestinations = true;
};

// The file's text: the root keys, then one section per destination.
std::string linkFileText(const LinkFileContent& content);
// Writes the text, or with enciphered the INI store's enciphered form with
// that header (empty: the default header). False, with the reason in
// *error, when the file cannot be written.
bool writeLinkFile(const std::string& path, const LinkFileContent& content, std::string* error = nullptr,
    bool enciphered = false, const std::string& header = std::string());

} // namespace storewriter
