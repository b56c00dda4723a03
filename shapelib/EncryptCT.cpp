/*
 * Enciphers coordinate arrays in place through the encode routine of the shared cipher table,
 * holding a counted reference to its spatial reference, if it has one, for its whole life.
 */
#include "shapelib/EncryptCT.h"

#include "config/IniCipherTable.h"

namespace shp {

EncryptCT::EncryptCT(OGRSpatialReference* reference)
    : m_reference(reference)
{
    if (m_reference)
        m_reference->Reference();
}

EncryptCT::~EncryptCT()
{
    if (m_reference)
        m_reference->Release();
}

int EncryptCT::Transform(int count, double* x, double* y, double* z, double*, int* success)
{
    if (count <= 0 || (!x && !y && !z))
        return FALSE;
    iniCipherTable.pair5.encode(x, y, z, std::size_t(count));
    // Points are not checked one by one: each flag is set once encode returns.
    if (success)
        for (int i = 0; i < count; ++i)
            success[i] = TRUE;
    return TRUE;
}

OGRCoordinateTransformation* EncryptCT::Clone() const { return new EncryptCT(m_reference); }

} // namespace shp
