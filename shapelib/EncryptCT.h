#pragma once
// The coordinate transformation that enciphers the coordinates of a
// shapefile in place before they are written: the counterpart of DecryptCT,
// through the encode routine of the coordinate pair of the process-wide
// cipher table (which leaves them unchanged until the table is installed).
// Source and target are the same spatial reference.

#include <ogr_spatialref.h>

namespace shp {

class EncryptCT : public OGRCoordinateTransformation {
public:
    explicit EncryptCT(OGRSpatialReference* reference);
    ~EncryptCT() override;
    EncryptCT(const EncryptCT&) = delete;
    EncryptCT& operator=(const EncryptCT&) = delete;

    OGRSpatialReference* GetSourceCS() override { return m_reference; }
    OGRSpatialReference* GetTargetCS() override { return m_reference; }
    // False when the count is not positive or all three arrays are null.
    int Transform(int count, double* x, double* y, double* z, double* t, int* success) override;
    OGRCoordinateTransformation* Clone() const override;
    OGRCoordinateTransformation* GetInverse() const override { return nullptr; }

private:
    OGRSpatialReference* m_reference;
};

} // namespace shp
