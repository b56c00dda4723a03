#pragma once
// The attribute and geometry ports of the tracker layer's two kinds of
// objects (SHPSpotFile):
//
// - a position: SHPObjectSpotDataPort with its SHPPointSpotGeometryPort,
//   over three floats (longitude, latitude, height in metres) that the
//   caller keeps; vertex 0 is handed out as (latitude, longitude, height).
//   Positions never fade out as the camera comes close, draw neither label
//   nor icon line, and read their icon height, selection scale, font
//   sizes and fly-to distance from the SPOTFINDER settings at every call.
// - a day line: SHPLineSpotDataPort with its SHPLineSpotGeometryPort, whose
//   vertices are vertex 0 of the position ports appended to it, in that
//   order; it is not extruded and is SPOTFINDER/POSITION_LINE_WIDTH wide.
//
// A data port owns its geometry port. A position port owns neither its
// item nor its position; a line port does not own the position ports it
// lists, so a line is cleared or deleted before its positions are.
//
// GUI thread only.

#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GeoDataImport {
class MapItem;
}
class SHPSpotFile;
class SHPPointSpotGeometryPort;
class SHPLineSpotGeometryPort;
class TerrainEngine;

class SHPObjectSpotDataPort : public shp::SHPObjectDefaultDataPort {
public:
    // position: longitude, latitude, height; item: the display name in its
    // title. Both stay the caller's and must outlive the port.
    SHPObjectSpotDataPort(SHPSpotFile* layer, GeoDataImport::MapItem* item, float* position, std::int32_t number);
    ~SHPObjectSpotDataPort() override;

    // Only the normal state's colour (state 0) is kept.
    void setColor(const shp::RGBA& color, int state) override;
    void setSize(float size) override;
    void setIcon(const std::string& icon) override;
    void setIconLabel(const std::string& label) override;
    void setHtml(const std::string& page) override;

    shp::RGBA getColor(int state) const override;
    float getSize() const override { return m_size; }
    std::string getIcon() const override { return m_icon; }
    std::string getIconLabel() const override { return m_iconLabel; }
    // The page when one is set (the flag cleared), else the default page.
    std::string getHtml(int page, bool* isDefault) const override;
    // The item's title (UTF-8).
    std::wstring getName() const override;
    int getLabelAlignment() const override { return 0; }
    bool isPoleLineVisible() const override { return false; }
    float getFadeOutDistance() const override { return -1.0f; }
    double getIconHeight() const override;
    float getSelectionScaleFactor() const override;
    float getFontSize() const override;
    int getTooltipSize() const override;
    float getFlyToDistance() const override;
    shp::SHPObjectGeometryPort* getGeometryPort() const override;
    long getFeatureId() const override { return m_number; }
    shp::SHPShapefile* getShapefile() const override;

    SHPPointSpotGeometryPort* pointPort() const { return m_geometry.get(); }
    GeoDataImport::MapItem* item() const { return m_item; }

private:
    std::unique_ptr<SHPPointSpotGeometryPort> m_geometry;
    SHPSpotFile* m_layer;
    std::int32_t m_number;
    GeoDataImport::MapItem* m_item;
    std::string m_icon;
    std::string m_iconLabel;
    std::string m_page;
    float m_size;
    shp::RGBA m_color;
};

class SHPPointSpotGeometryPort : public shp::SHPObjectGeometryPort {
public:
    SHPPointSpotGeometryPort(SHPSpotFile* layer, shp::SHPObjectDefaultDataPort* dataPort, float* position);

    // (latitude, longitude, height) for any index.
    void getPoint(Vector3f& out, int index) const override;
    void getRepresentativePosition(Vector3f& out) const override;
    int getNumPoints() const override { return 1; }
    unsigned getGeometryType() const override { return 0x80000001u; } // wkbPoint25D
    shp::SHPShapefile* getShapefile() const override;

private:
    float* m_position; // longitude, latitude, height
    SHPSpotFile* m_layer;
};

class SHPLineSpotDataPort : public shp::SHPObjectDefaultDataPort {
public:
    SHPLineSpotDataPort(SHPSpotFile* layer, TerrainEngine* engine);
    ~SHPLineSpotDataPort() override;

    void setColor(const shp::RGBA& color, int state) override;
    void setName(const std::wstring& name) override { m_name = name; }

    shp::RGBA getColor(int state) const override;
    std::wstring getName() const override { return m_name; }
    float getExtrusion() const override { return 0.0f; }
    float getLineWidth() const override;
    shp::SHPObjectGeometryPort* getGeometryPort() const override;
    long getFeatureId() const override { return -1; }
    shp::SHPShapefile* getShapefile() const override;

    SHPLineSpotGeometryPort* linePort() const { return m_geometry.get(); }

private:
    SHPSpotFile* m_layer;
    std::wstring m_name;
    std::unique_ptr<SHPLineSpotGeometryPort> m_geometry;
    shp::RGBA m_color;
};

class SHPLineSpotGeometryPort : public shp::SHPObjectGeometryPort {
public:
    SHPLineSpotGeometryPort(
        SHPSpotFile* layer, shp::SHPObjectDefaultDataPort* dataPort, TerrainEngine* engine, double offset);

    // Vertex 0 of the index-th listed position; out unchanged outside.
    void getPoint(Vector3f& out, int index) const override;
    // The first listed position's; (0, 0, 0) without positions.
    void getRepresentativePosition(Vector3f& out) const override;
    int getNumPoints() const override { return int(m_vertices.size()); }
    unsigned getGeometryType() const override { return 2u; } // wkbLineString
    shp::SHPShapefile* getShapefile() const override;

    // Both are geometry changes of the line.
    void append(SHPPointSpotGeometryPort* position);
    void clear();

    void setOffset(double offset) { m_offset = offset; }
    double offset() const { return m_offset; }
    TerrainEngine* engine() const { return m_engine; }

private:
    SHPSpotFile* m_layer;
    double m_offset;
    std::vector<SHPPointSpotGeometryPort*> m_vertices;
    TerrainEngine* m_engine;
};
