#pragma once
// The attribute port of one search-result object: colours, size, icons,
// group, name and description page live in the imported item; text scale,
// icon height and fade-out distance in the port. The port makes the
// geometry port of the item's type (a point port for a point item, a line
// port for a line item, none otherwise) and owns it.
//
// The item is not owned and must outlive the port. GUI thread only.

#include "shapelib/SHPObjectDataPort.h"

#include <memory>
#include <string>

namespace GeoDataImport {

class MapItem;
class SHPGeoRssFile;

class SHPObjectGeoRSSDataPort : public shp::SHPObjectDefaultDataPort {
public:
    SHPObjectGeoRSSDataPort(SHPGeoRssFile* layer, MapItem* item);
    ~SHPObjectGeoRSSDataPort() override;

    const std::string& getLocalId() const;
    MapItem* item() const { return m_item; }

    // State 0 the normal colour, 1 the selected colour, others stored
    // nowhere; every call counts as an appearance change.
    void setColor(const shp::RGBA& color, int state) override;
    void setFadeOutDistance(float distance) override;
    // Stored truncated toward zero (7.9 gives 7).
    void setSize(float size) override;
    void setIcon(const std::string& icon) override;
    void setItemIcon(const std::string& icon) override;
    void setTextScale(double scale) override;
    void setIconHeight(float height) override;
    // A tour whose course is drawn hides its icon; an appearance change.
    void setShowIcon(bool show) override;
    bool isIconShown() const override;

    shp::RGBA getColor(int state) const override;
    float getFadeOutDistance() const override { return m_fadeOutDistance; }
    std::vector<std::wstring> getGroups() const override;
    // The title up to its first comma (its first non-empty piece).
    std::wstring getName() const override;
    float getSize() const override;
    // Page 0: the item's description page address (not a default text).
    std::string getHtml(int page, bool* isDefault) const override;
    std::string getIcon() const override;
    std::string getItemIcon() const override;
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return m_geometry.get(); }
    long getFeatureId() const override { return m_featureId; }
    double getIconHeight() const override { return m_iconHeight; }
    double getTextScale() const override { return m_textScale; }
    // Point objects with an icon have a tooltip; lines never.
    bool hasTooltip() const override;
    shp::SHPShapefile* getShapefile() const override;

private:
    MapItem* m_item;
    SHPGeoRssFile* m_layer;
    std::unique_ptr<shp::SHPObjectGeometryPort> m_geometry;
    long m_featureId;
    double m_textScale = 1.0;
    float m_iconHeight;
    float m_fadeOutDistance = -1.0f;
    int m_showIcon = -1; // -1: the layer's default
};

} // namespace GeoDataImport
