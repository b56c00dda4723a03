#pragma once
// What datasetinfo prints about a dataset: its channels with their levels,
// the main channel's header as the dataset repaired it (its extents rounded
// to whole tiles, x and y alike, as the pyramid covers them), the levels and
// tiles of its pyramid and its georeference (the geodetic corners and centre).

#include <iosfwd>
#include <string>

namespace datasettools {

// Opens the dataset (its path with or without ".wb") with mainChannel as
// the main channel and writes the report; false, with the reason logged and
// nothing written, when it does not open.
bool printDatasetReport(std::ostream& out, const std::string& path, const std::string& mainChannel);

// Reads a link file (".tlk") as a linked dataset does and writes its source,
// trunk levels, destinations (where each was found beside the file or in the
// terrain folders, or that it was not; "destinations: none") and the link
// cells per level ("links: none" without any); false,
// with the reason logged, when the file does not read.
bool printLinkFileReport(std::ostream& out, const std::string& path);

} // namespace datasettools
