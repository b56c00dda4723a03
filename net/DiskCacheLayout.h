#pragma once
// The disk cache's files under its root folder: the index ("index.dat", its
// previous generation "index.bak") and one file per cached resource, named
// by the masked words of the resource's key as "hhhhhhhh/llllllll" (eight
// lower-case hexadecimal digits each: a folder per high word, a file per low
// word).
//
// The root comes from the configuration and may be any folder, the program's
// own or one above it (an empty or ".." value). Clearing a cache therefore
// never removes the root with all it holds: only the index files and the
// folders and files of the layout go, everything else stays and is named in
// a warning.

#include <cstddef>
#include <string>
#include <vector>

namespace voskletNet {

inline constexpr const char* kDiskCacheIndexName = "index.dat";
inline constexpr const char* kDiskCacheIndexBackupName = "index.bak";

// Exactly eight digits 0-9 or a-f.
bool isDiskCacheLayoutName(const std::string& name);

struct DiskCacheCleanup {
    std::size_t removedFiles = 0; // index files and resource files
    std::size_t removedFolders = 0; // layout folders left empty
    // What was left in place, relative to the root ("notes.txt",
    // "0123abcd/readme"): foreign entries, symbolic links, and what could not
    // be removed.
    std::vector<std::string> leftAlone;
};

// Removes the index files and the layout below root (an empty root is the
// working folder). Never follows a symbolic link and never descends below
// one level of layout folders. Writes one level-1 warning when something
// was left; file-system errors are part of that warning, never thrown.
DiskCacheCleanup removeDiskCacheLayout(const std::string& root);

} // namespace voskletNet
