#pragma once
// The demo's shape table of contents: hiking trails and ski runs on the
// generated relief, in UTM zone 32 north, whose records the viewer reads
// only when it needs them. Written as BASE.toc ("TOC2", one tree per
// language: "DE" with the groups "Wanderwege" and "Skirouten", "EN" with
// "Hiking trails" and "Ski runs", the same shape ids 1 to 5 in both) and
// the record pair BASE.idx / BASE.dat. The lines are two-dimensional and
// follow the terrain; their fields are NAME, COLOR, LINE_WIDTH, DISTANCE
// and DIST_OUT.

#include <string>

namespace shapemaker {

// False with the reason in error when a file cannot be written (the
// folder of BASE is made first).
bool writeDemoToc(const std::string& base, std::string* error);

} // namespace shapemaker
