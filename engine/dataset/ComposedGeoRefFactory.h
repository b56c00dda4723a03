#pragma once
// The georeference factory of a raster too large for one projection: its
// channel header carries a composed projection descriptor that names an
// external zone file (ZoneTable) and the raster's first zone column and row
// in that file's zone grid. Each zone has its own projection and raster.
//
// Levels coarser than the zone level are answered by the raster's own
// domain; from the zone level on every cell lies in exactly one zone, and
// the question goes to that zone's factory with the cell expressed inside
// the zone's pyramid: for level l >= z (the zone level) and s = l - z the
// zone is (x >> s, y >> s) and the zone's cell (x mod 2^s, y mod 2^s, s).
// A cell whose zone is missing (skipped, outside the raster, or the zone
// file did not load) is not contained and answers zero values.
//
// The zone file is looked up beside the dataset first, then relative to the
// working folder. Its name comes from the channel header: it may name
// sub-folders ("/" or "\\" separate them) but must stay inside: absolute
// names and names with a ".." part are refused. A zone may itself be
// composed, kMaxNesting levels deep and with kMaxZoneFactories zones in all.
//
// Threads: built on the loading thread, then read-only on the render thread.

#include "engine/dataset/GeoRefFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ComposedGeoRefFactory : public GeoRefFactory {
public:
    // Zones composed of zones themselves go this deep at most.
    static constexpr unsigned kMaxNesting = 4;
    // Zone factories built under one outermost composed factory at most.
    static constexpr std::size_t kMaxZoneFactories = 4096;

    // Reads the zone file named by the descriptor from `directory`; a file
    // that cannot be used is logged and leaves the factory without zones.
    // nesting: how deep inside another composed factory this one is.
    ComposedGeoRefFactory(
        const QuadtreeDomain& domain, const trProjection& descriptor, const std::string& directory, unsigned nesting = 0);
    ~ComposedGeoRefFactory() override;

    // Deletes the zone factories and makes 4^level empty entries.
    void setZoneLevel(int level);
    // Deletes the zone factories and the entries; the zone level becomes -1.
    void clearZones();

    int zoneLevel() const { return m_zoneLevel; }
    float zoneResolution() const { return m_zoneResolution; }
    // The factory of zone (column, row); null when the zone is missing.
    const GeoRefFactory* zone(std::uint32_t column, std::uint32_t row) const;
    std::size_t zoneCount() const { return m_zones.size(); }

    // The zone file name with "/" between its parts and "." parts dropped;
    // false for a name that is empty, absolute or has a ".." part.
    static bool zoneFileName(const std::string& name, std::string& relative);
    // The path of a zone file name inside the folder, joined with "/"; false
    // for a name refused by zoneFileName.
    static bool zoneFilePath(const std::string& directory, const std::string& name, std::string& path);
    // The zone file: inside the folder when it is there, else relative to
    // the working folder when it is there, else the path inside the folder
    // (whose read then fails). False for a refused name.
    static bool findZoneFile(const std::string& directory, const std::string& name, std::string& path);

    bool contains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const override;
    bool borderFlags(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool& firstRow, bool& lastRow,
        bool& firstColumn, bool& lastColumn) const override;
    Vector2f cellCoverage(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector2f cellPixelExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector2f cellWorldExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector3f cellSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector3f sampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector3f worldSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    Vector2d cellToProjected(std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const override;
    int firstDataLevel() const override;
    float resolution() const override;
    bool hasGeoreference(std::uint32_t x, std::uint32_t y, std::uint32_t level) const override;
    GeodCoordd cellToGeodetic(std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const override;

private:
    struct ZoneCell {
        const GeoRefFactory* zone = nullptr;
        std::uint32_t x = 0, y = 0, level = 0;
    };
    // Whether the level is answered zone by zone; then the zone (null when
    // missing) and the cell inside it.
    bool zoneCall(std::uint32_t x, std::uint32_t y, std::uint32_t level, ZoneCell& cell) const;
    void loadZones(const trProjection& descriptor, const std::string& directory, unsigned nesting);

    std::vector<std::unique_ptr<GeoRefFactory>> m_zones;
    int m_zoneLevel = -1;
    // The level from which zones answer; kept when the zone file fails.
    int m_dispatchLevel = 0;
    float m_zoneResolution = 0.0f;
};
