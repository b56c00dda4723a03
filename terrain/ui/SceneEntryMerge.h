#pragma once
// Entries written into a scene file that holds much else: the scene's own
// entries of the same keys (and the comment lines that headed them) are
// taken out, and the new entries stand where entries outside every section
// belong, before the first section. The rest of the scene stays as it was,
// line for line.
//
//   SceneEntryKeys keys;
//   keys.lists = { { "SHAPE_ITEM_CHECKED", 0 } };   // SHAPE_ITEM_CHECKED_0, _1, ...
//   keys.singles = { "ICON_SNAP_DISTANCE" };
//   keys.headings = { "Selected items:" };
//   std::string scene = mergeSceneEntries(oldScene, generatedText, keys);
//
// Only entries outside every section (or in "[GLOBAL]") are matched; a line
// taken out takes the blank lines right after it along, so that an earlier
// merge's block (heading, blank, entries, blank) goes away as a whole.

#include <string>
#include <utility>
#include <vector>

struct SceneEntryKeys {
    // List keys with the first index replaced: KEY_<n> for every n >= it.
    std::vector<std::pair<std::string, unsigned>> lists;
    // Single keys.
    std::vector<std::string> singles;
    // Comment texts (without "# ") of the lines to take out.
    std::vector<std::string> headings;
};

std::string mergeSceneEntries(const std::string& scene, const std::string& entries, const SceneEntryKeys& keys);

// Whether the bytes can be a scene in text form (no NUL byte: a scene in a
// container is not one).
bool isPlainSceneText(const std::string& bytes);
