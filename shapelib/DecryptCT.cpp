/*
 * Deciphers coordinate arrays in place through the decode routine of the shared cipher table,
 * holding a counted reference to its spatial reference, if it has one, for its whole life.
 */
#include "shapelib/DecryptCT.h"

#include "config/IniCipherTable.h"

namespace shp {

DecryptCT::DecryptCT(OGRSpatialReference* reference)
    : m_reference(reference)
{
    if (m_reference)
        m_reference->Reference();
}

DecryptCT::~DecryptCT()
{
    if (m_reference)
        m_reference->Release();
}

int DecryptCT::Transform(int count, double* x, double* y, double* z, double*, int* success)
{
    if (count <= 0 || (!x && !y && !z))
        return FALSE;
    iniCipherTable.pair5.decode(x, y, z, std::size_t(count));
    if (success)
        for (int i = 0; i < count; ++i)
            success[i] = TRUE;
    return TRUE;
}

// The clone takes a reference of its own, so either may be deleted first.
OGRCoordinateTransformation* DecryptCT::Clone() const { return new DecryptCT(m_reference); }

} // namespace shp
