#pragma once
// The attributes of the lift-watching animation's icon, kept in memory
// (no feature behind them): name, icon and its label, font and sizes,
// distances and the pole line. Every setter but the pole line's reports an
// appearance change (attribute 1), so the renderer picks the new look up at
// the next frame. The geometry is the icon geometry port given at
// construction; the feature id is the constant 6666; the shapefile is the
// one the icon is placed in (setShapefile).
//
// GUI thread only.

#include "shapelib/SHPObjectDataPort.h"

#include <string>

namespace zvm {

class ZVMLiftAnimationIconGeometryPort;

class ZVMVolatileDataPort : public shp::SHPObjectDefaultDataPort {
public:
    static constexpr long kFeatureId = 6666;

    // The geometry port is not owned.
    explicit ZVMVolatileDataPort(ZVMLiftAnimationIconGeometryPort* geometry);
    ~ZVMVolatileDataPort() override;

    // The values of a default port: no name, icon or label, "Arial", size
    // 50, font size 21, view distance 20000, fade-out 500, icon height 100,
    // pole line shown.
    void resetToDefaults();
    void setShapefile(shp::SHPShapefile* file) { m_shapefile = file; }

    void setName(const std::wstring& name) override;
    void setIcon(const std::string& icon) override;
    void setIconLabel(const std::string& label) override;
    void setFont(const std::string& font) override;
    void setSize(float size) override;
    void setFontSize(float size) override;
    void setViewDistance(float distance) override;
    void setFadeOutDistance(float distance) override;
    void setIconHeight(float height) override;
    // Stored without a change report.
    void setPoleLineVisible(bool visible) override { m_line = visible; }

    std::wstring getName() const override { return m_name; }
    std::string getIcon() const override { return m_icon; }
    std::string getIconLabel() const override { return m_iconLabel; }
    std::string getFont() const override { return m_font; }
    float getSize() const override { return m_size; }
    float getFontSize() const override { return m_fontSize; }
    float getViewDistance() const override { return m_viewDistance; }
    float getFadeOutDistance() const override { return m_fadeOutDistance; }
    double getIconHeight() const override { return m_iconHeight; }
    bool isPoleLineVisible() const override { return m_line; }
    shp::SHPObjectGeometryPort* getGeometryPort() const override;
    long getFeatureId() const override { return kFeatureId; }
    shp::SHPShapefile* getShapefile() const override { return m_shapefile; }

private:
    ZVMLiftAnimationIconGeometryPort* m_geometry;
    shp::SHPShapefile* m_shapefile = nullptr;
    std::wstring m_name;
    std::string m_icon;
    std::string m_iconLabel;
    std::string m_font;
    float m_size = 0.0f;
    float m_fontSize = 0.0f;
    float m_viewDistance = 0.0f;
    float m_fadeOutDistance = 0.0f;
    float m_iconHeight = 0.0f;
    bool m_line = true;
};

} // namespace zvm
