/*
 * Converts four-character codes to text and multi-character constants to codes.
 */
#include "complexmesh/FourCCText.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, const FourCC& code)
{
    for (int i = 0; i < 4; ++i)
        out << code.bytes()[i];
    return out;
}

namespace mesh {

FourCC fourCCFromConstant(std::uint32_t constant)
{
    // For 'VTXB', 0x56545842, the top byte 0x56 gives 'V' and the lowest, 0x42, gives 'B'.
    return FourCC(char(constant >> 24), char(constant >> 16), char(constant >> 8), char(constant));
}

std::string fourCCText(const FourCC& code)
{
    return std::string(code.bytes(), 4);
}

} // namespace mesh
