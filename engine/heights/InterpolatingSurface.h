#pragma once
// InterpolatingSurface: one georeferenced height raster in memory, answering
// heights at geodetic positions by bilinear or bicubic interpolation.
//
// Samples are unsigned 16 bits whatever the source; the height of a sample s
// is s * scale + offset (computed in double, narrowed to float). The raster
// comes from an Isofield file (the system's own height files, IsofieldFormat.h)
// or from band 1 of any raster GDAL can open.
//
// Pixel coordinates count pixel centres: (0, 0) is the centre of the first
// pixel, so a position is on the raster when 0 <= px <= width - 1 and
// 0 <= py <= height - 1. Samples outside are clamped to the edge.
//
// Threads: loaded once (on a loader thread at start-up), then queried from the
// GUI thread; a raster is never queried while it loads. Only the performance
// counter behind to_map_coordinates is locked.

#include "engine/heights/IsoSurface.h"
#include "foundation/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CoordinateTransform;

class InterpolatingSurface : public IsoSurface {
public:
    // Mode words of getHeight.
    enum Mode : int { Bilinear = 0, Bicubic = 1, NoDataMiss = 0x10000 };

    InterpolatingSurface();
    ~InterpolatingSurface() override;
    InterpolatingSurface(const InterpolatingSurface&) = delete;
    InterpolatingSurface& operator=(const InterpolatingSurface&) = delete;

    // Drops what the raster held, then reads the file: an Isofield file when
    // isofield is set, else through GDAL. Failures are logged; the raster is
    // then empty (heights 0, contains nothing, resolution +infinity).
    bool load(const std::string& file, bool isofield);

    // |pixel width| in map units when loaded, +infinity otherwise.
    float resolution() const;

    // Without samples, or where the position has no pixel coordinates, the
    // height is 0 and the result true. Otherwise the mode decides: 0
    // bilinear, 1 bicubic, the same with 0x10000 failing when a no-data
    // sample lies in the window; any other mode fails. Without 0x10000 a
    // no-data sample is no height either: where the sample nearest the
    // position is one the result is false ("no height"), elsewhere the
    // samples with heights answer (bilinear, weights made whole; bicubic
    // falls back to that when its window holds no-data).
    bool getHeight(const GeodCoordf& position, int mode, float& height) const override;
    // On the raster (between the outer pixel centres) where the nearest
    // sample has a height.
    bool contains(const GeodCoordf& position) const override;

    // Geodetic position to pixel coordinates (pixel centres are integers).
    // A geographic raster that runs past +-180 degrees of longitude finds a
    // position there under either longitude.
    // Counts every call in "Rendering/transforms". False when not loaded,
    // when the projection cannot take the position, or when the result is
    // not finite.
    bool to_map_coordinates(const GeodCoordf& position, float& px, float& py) const;

    bool isLoaded() const { return m_loaded; }
    // Whether positions find the raster: its coordinate system was read
    // (any system GDAL knows). A loaded raster that is not placed answers
    // no position.
    bool isPlaced() const { return m_loaded && m_placed; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    double scale() const { return m_scale; }
    double offset() const { return m_offset; }
    bool hasNoData() const { return m_hasNoData; }
    double noDataHeight() const { return m_noDataHeight; }
    // The stored sample at (ix, iy), clamped to the raster; 0 without samples.
    std::uint16_t rawSample(int ix, int iy) const;
    // The height of the sample at (ix, iy), clamped to the raster; 0 without samples.
    float sample(int ix, int iy) const;

private:
    bool readIsofield(const std::string& file);
    bool readGDAL(const std::string& file);
    // The transform from geodetic positions to the raster's coordinate
    // system given as WKT; logs when there is none.
    void placeBy(const std::string& wkt, const std::string& file);
    bool fail();
    void clear();
    void setGeoTransform(const double geoTransform[6]);
    bool interpolate(float px, float py, int mode, float& height) const;
    bool isNoDataAt(int ix, int iy) const;
    bool nearestIsNoData(float px, float py) const;

    bool m_loaded = false;
    std::vector<std::uint16_t> m_samples;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    double m_scale = 1.0;
    double m_offset = 0.0;
    bool m_hasNoData = false;
    std::uint16_t m_noDataSample = 0;
    double m_noDataHeight = 0.0;
    bool m_geographic = false; // map x is a longitude in degrees
    bool m_placed = false;
    Matrix3x3T<float> m_pixelToMap;
    Matrix3x3T<float> m_mapToPixel;
    std::unique_ptr<CoordinateTransform> m_transform;
};
