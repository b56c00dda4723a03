#pragma once
// Opens whichever cell store a file holds: an indexed store (version 1) or a
// clustered store (version 2), both with the magic 0xDEADBEAF.

#include <cstdint>
#include <memory>
#include <string>

class MultiChannelIO;

// Tries MultiIndexedIO first and ClusteredIO second, each with the same
// arguments, and returns the store that opened. Nothing when neither does; an
// error line then says why (no such file, not a cell store, an unknown
// version, or a channel that cannot be opened).
std::unique_ptr<MultiChannelIO> openQuadtreeIO(const std::string& path, std::uint32_t channel, bool readOnly);
