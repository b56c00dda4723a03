#pragma once
// Link files (".tlk"): small INI files that make a linked dataset out of a
// source dataset and destination datasets serving chosen tile rectangles.
//
//   src_dataset = overview            # the source dataset's name
//   src_trunklevels = 6               # links start at levels 0 to 5
//   priority = 2                      # of every link of this file
//   destination_dataset_0 = innsbruck # or one key destination_dataset
//   [innsbruck]
//   src_x = 33                        # first source tile, required
//   src_y = 21
//   src_level = 5
//   src_extent_x = 2                  # tiles of the rectangle, default 1
//   src_extent_y = 1
//   dst_x = 0                         # destination of the first tile, default 0
//   dst_y = 0
//   dst_level = 1
//   dst_encrypted = no                # yes/no, true/false or 1/0
//
// Destination names are dataset names relative to a data folder (both "/"
// and "\" separate folders); a name is looked up beside the link file
// first, then in the terrain dataset folders (FolderRegistry::Terrain).
// Absolute names and names with a ".." part are refused.
//
// The application registers the configured link files at start-up
// (registerLinkFile); linked datasets and the link resolver look them up by
// source dataset name (linkFilesOf) and read each again into their link
// tree (SparseLinkTree::readLinkFile). The registry lives until exit.
//
// Threads: registration runs during start-up, one file at a time; the
// registry has no lock and is only read once registration has finished.

#include "config/INIFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vosklet {

class LinkFile : public INIFile {
public:
    LinkFile(std::string path, bool enciphered);
    ~LinkFile() override;

    const std::string& path() const { return m_path; }
    bool enciphered() const { return m_enciphered; }
    // The folder the file lies in ("." for a bare file name).
    std::string folder() const;
    // The destination names read by afterLoad, in list order.
    const std::vector<std::string>& destinationNames() const { return m_destinationNames; }

    // The mandatory keys are present and every destination's cell store and
    // box file can be found; the reason for a false is logged.
    bool validate();

    // Checks that every registered file of the source names the same trunk
    // levels; throws std::runtime_error (after a warning) when they differ.
    static void mergeLinkFiles(const std::string& sourceName);
    // The link files registered for a source dataset's file name, in
    // registration order; empty when the name is not registered.
    static std::vector<const LinkFile*> linksOfSource(const std::string& datasetFileName);

protected:
    void afterLoad() override;

private:
    std::string m_path;
    bool m_enciphered;
    std::vector<std::string> m_destinationNames;
};

} // namespace vosklet

// Loads, validates and files one link file under its source dataset; true
// also for a path registered before. Throws std::runtime_error when the
// source's link files disagree on their trunk levels.
bool registerLinkFile(const std::string& path, bool enciphered, const std::string& key);
// The files registered for the source dataset, in registration order.
std::vector<const vosklet::LinkFile*> linkFilesOf(const std::string& sourceName);
// Deletes every registered link file (tests, and a configuration reloaded).
void clearLinkFileRegistry();

namespace linkfiles {

// The keys of a link file (see above).
inline const char* const kSourceDataset = "src_dataset";
inline const char* const kSourceTrunkLevels = "src_trunklevels";
inline const char* const kDestinationDataset = "destination_dataset";
inline const char* const kPriority = "priority";

// A link file's integer: a decimal number after leading blanks, text after
// it ignored; 0 when the text does not start with a number. Numbers beyond
// 64-bit range saturate, so range checks of callers see them as too large.
std::int64_t integer(const INIFile& file, const std::string& key);
// The value for a present key, the default otherwise.
std::int64_t integerOr(const INIFile& file, const std::string& key, std::int64_t defaultValue);

// The folder part of a path ("." when it has none).
std::string folderOf(const std::string& path);
// The destination name with "\" turned into "/"; false for a name that is
// empty, absolute, or has an empty, "." or ".." part.
bool normaliseDatasetName(const std::string& name, std::string& normalised);
// The dataset path (without extension) of a destination name: beside the
// link file (in linkFileFolder) when "<name>.wb" exists there, else in the
// terrain dataset folders. With requireBoxes, "<name>.bb" must lie beside
// the cell store too. False when the name is refused or nothing is found.
bool findLinkedDataset(
    const std::string& name, const std::string& linkFileFolder, bool requireBoxes, std::string& datasetPath);

} // namespace linkfiles
