#pragma once
// FourCC helpers of the complex-mesh module: the text form (the four
// characters, nothing else) and codes written as multi-character constants
// ('VTXB', first character in the most significant byte).

#include "config/FourCC.h"

#include <cstdint>
#include <iosfwd>
#include <string>

std::ostream& operator<<(std::ostream& out, const FourCC& code);

namespace mesh {

// The code of a multi-character constant, in reading order:
// fourCCFromConstant('CMPM') == FourCC("CMPM").
FourCC fourCCFromConstant(std::uint32_t constant);
// Always four characters.
std::string fourCCText(const FourCC& code);

} // namespace mesh
