#pragma once
// The one layer of a GPX file: its waypoints, routes and tracks as
// features with the fields the vector layer draws and groups by (label,
// font, line, size, label colour, two group levels). Reading places every
// point on the terrain: its z is the terrain height there in the vector
// layer's height unit (metres / SHAPE_ZSCALE: ten times the height by
// default), the file's "ele" is not used. The file is read in one pass
// (no tree of its elements is held): a track holds its points, a trkseg
// inside another adds its points to the outer one. A layer made
// for writing collects points, lines and multi-lines and writes them as a
// GPX 1.1 file (tracks and waypoints, names only) when synchronised, at the
// latest in its destructor.
//
// Names and file names are stored as Latin-1 bytes. GUI thread only; the
// terrain is asked synchronously while the file is read.

#include <ogrsf_frmts.h>

#include <string>
#include <vector>

class HeightQuery;

namespace shp {

// A coordinate as GPX files of the program write it: up to sixteen
// significant digits, exponent notation only where "%.16g" uses it.
std::string gpxCoordinateText(double value);

} // namespace shp

class OGR_GPX_Layer : public OGRLayer {
public:
    // Files larger than this are refused before they are parsed.
    static constexpr long long kMaxFileBytes = 256ll << 20;
    // Elements nested deeper than this make the file unreadable.
    static constexpr int kMaxDepth = 256;

    OGR_GPX_Layer(const std::string& path, bool writable, HeightQuery* heights);
    ~OGR_GPX_Layer() override;
    OGR_GPX_Layer(const OGR_GPX_Layer&) = delete;
    OGR_GPX_Layer& operator=(const OGR_GPX_Layer&) = delete;

    // Reads the file named at construction; false, with the reason in
    // error, when it cannot be read, is not well-formed, or holds no usable
    // waypoint, route or track.
    bool readFile(std::string* error);

    void ResetReading() override;
    OGRFeature* GetNextFeature() override;
    OGRFeature* GetFeature(GIntBig id) override;
    OGRErr ICreateFeature(OGRFeature* feature) override;
    OGRFeatureDefn* GetLayerDefn() override { return m_definition; }
    OGRSpatialReference* GetSpatialRef() override { return m_reference; }
    GIntBig GetFeatureCount(int force = TRUE) override;
    int TestCapability(const char* capability) override;
    OGRErr SyncToDisk() override;

    const std::string& path() const { return m_path; }
    bool writable() const { return m_writable; }
    // How many points the last read left out for want of valid coordinates.
    int skippedPoints() const { return m_skippedPoints; }

private:
    void clearFeatures();

    std::string m_path;
    OGRFeatureDefn* m_definition;
    bool m_writable;
    unsigned m_position = 0;
    OGRSpatialReference* m_reference;
    std::vector<OGRFeature*> m_features;
    HeightQuery* m_heights;
    int m_skippedPoints = 0;
};
