#pragma once
// A data port over the fields of one OGR feature of a shapefile. Every
// attribute lives in a field of a fixed name (translated through the field
// mapping when the shapefile uses it); a field the file does not have falls
// back to the default port's value, and a setter for it stores nothing.
//
// Names, group names, tooltips, pages and links are stored in the file's
// text encoding (SHPShapefile::textEncoding): UTF-8, or 8-bit text of the
// local code page (Latin-1 here), where a character that the code page
// cannot hold is written as "?". Names come back as wide text, pages and
// links as UTF-8, whatever the file's encoding.
//
// GUI thread only. The port owns its feature and its geometry port.

#include "shapelib/SHPObjectDataPort.h"

#include <deque>
#include <memory>

class OGRFeature;

namespace shp {

class SHPObjectPersistentDataPort : public SHPObjectDefaultDataPort {
public:
    // Takes ownership of the feature.
    SHPObjectPersistentDataPort(SHPShapefile* shapefile, OGRFeature* feature);
    ~SHPObjectPersistentDataPort() override;

    // A port over a clone of the feature; owned by the caller.
    SHPObjectPersistentDataPort* clone() const;
    // The index of the field of a logical name and suffix; -1 when absent.
    int getFieldIndex(const std::string& name, const std::string& suffix = std::string()) const;
    OGRFeature* feature() const { return m_feature; }

    bool hasAttributeField(int kind) const override;
    int getLabelAlignment() const override;
    void setCameraPosition(const Vector3d& position) override;
    void setCameraDirection(const Vector3d& direction) override;
    void setCameraUp(const Vector3d& up) override;
    void setExtrusion(float extrusion) override;
    void pushColor(const RGBA& color) override;
    void popColor() override;
    void setColor(const RGBA& color, int state) override;
    void setFadeOutDistance(float distance) override;
    void setViewDistance(float distance) override;
    void setName(const std::wstring& name) override;
    void setFont(const std::string& font) override;
    void setFontSize(float size) override;
    void setSize(float size) override;
    void setPoleLineVisible(bool visible) override;
    void setHtml(const std::string& html) override;
    void setLineWidth(float width) override;
    void setActive(bool active) override;
    void setIcon(const std::string& icon) override;
    void setShowIcon(bool show) override;
    void setHoverImage(const std::string& image) override;
    void setItemIcon(const std::string&) override { }
    void setTextScale(double) override { }
    void setIconHeight(float height) override;
    void setIconLabel(const std::string& label) override;
    void setLink(const std::string& link) override;
    void setMainObject(bool main) override;
    void setGroups(std::vector<std::wstring> groups) override;
    void setSpecialRenderMode(int mode) override;

    Vector3d getCameraPosition() const override;
    Vector3d getCameraDirection() const override;
    Vector3d getCameraUp() const override;
    float getExtrusion() const override;
    RGBA getColor(int state) const override;
    float getFadeOutDistance() const override;
    float getViewDistance() const override;
    std::vector<std::wstring> getGroups() const override;
    std::wstring getName() const override;
    std::string getFont() const override;
    float getSize() const override;
    std::string getHoverImage() const override;
    bool isPoleLineVisible() const override;
    float getPointSize() const override;
    int getVisualizationType() const override;
    float getLineWidth() const override;
    bool isIconShown() const override;
    std::string getHtml(int page, bool* isDefault) const override;
    std::string getIcon() const override;
    std::string getSelectionIcon() const override;
    std::string getIconLabel() const override;
    std::string getItemIcon() const override;
    bool getPopupSize(int* width, int* height) const override;
    bool isPopupFixed() const override;
    SHPObjectGeometryPort* getGeometryPort() const override { return m_geometryPort.get(); }
    bool isMainObject() const override;
    long getFeatureId() const override;
    bool hasHeightProfile() const override;
    bool isActive() const override;
    std::string getLink() const override;
    double getIconHeight() const override;
    double getTextScale() const override;
    float getFontSize() const override;
    bool hasTooltip() const override;
    int getTooltipSize() const override;
    float getFlyToDistance() const override;
    std::wstring getTooltipText(int) const override;
    SHPShapefile* getShapefile() const override { return m_shapefile; }
    int getSpecialRenderMode() const override;
    int getMiId() const override;
    float getIconPosition() const override;
    int getCategoryGroupLevel() const override;
    std::string getPattern(int state) const override;
    float getPatternDistance() const override;

private:
    int field(const char* name) const { return getFieldIndex(name); }
    // Writes the value when the field exists; true when written.
    bool writeDouble(const char* name, double value);
    bool writeInteger(const char* name, int value);
    bool writeString(const char* name, const std::string& value);
    double readDouble(int index) const;
    int readInteger(int index) const;
    std::string readString(int index) const;
    std::wstring decode(const std::string& stored) const;
    std::string encode(const std::wstring& text) const;
    std::string storedToUtf8(const std::string& stored) const;
    std::string utf8ToStored(const std::string& utf8) const;
    bool readVector(const char* x, const char* y, const char* z, Vector3d& out) const;
    bool writeVector(const char* x, const char* y, const char* z, const Vector3d& v);

    OGRFeature* m_feature;
    SHPShapefile* m_shapefile;
    std::unique_ptr<SHPObjectGeometryPort> m_geometryPort;
    std::deque<RGBA> m_colorStack;
};

} // namespace shp
