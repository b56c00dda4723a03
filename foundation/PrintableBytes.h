#pragma once
// Bytes from outside (a peer's answer, a file's header) in the form a log
// line or a message may hold them.

#include <cstddef>
#include <string>
#include <string_view>

namespace logging {

// Printable ASCII as it stands, every other byte (and the backslash) as
// \xNN; at most limit bytes of the input, followed by "...(N bytes)" when
// cut.
std::string printable(std::string_view bytes, std::size_t limit = 160);

} // namespace logging
