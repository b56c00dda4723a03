/*
 * Defines the attribute interface of a shape object and a default port whose setters discard the
 * value and whose getters answer from constants, from the settings or from other getters. A change
 * is announced through notifyChanged, which raises a counter that readers compare with the value
 * they last saw. Several defaults build on virtual getters, so a derived port that overrides
 * getName, getGroups or getGeometryPort also changes the path, the tooltip or the height profile
 * answer. The default port stays abstract until a derived class supplies the geometry port, the
 * feature id and the shapefile.
 */
#pragma once
// The one door through which the vector layer reads and writes an object's
// attributes: name, colours, label font, icon images, distances, HTML pages,
// a stored camera, group path and display switches. The geometry port is
// handed out here as well.
//
// SHPObjectDataPort is the interface (setters first, then getters);
// SHPObjectDefaultDataPort answers every operation with a built-in default
// and keeps the two change counters (0 geometry, 1 appearance) that readers
// poll; SHPObjectPersistentDataPort (SHPObjectPersistentDataPort.h) keeps
// the attributes in the fields of one OGR feature.
//
// GUI thread only; a port never draws and never notifies by itself.

#include "foundation/Vector.h"
#include "shapelib/SHPColor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shp {

class SHPObjectGeometryPort;
class SHPShapefile;

class SHPObjectDataPort {
public:
    // Attribute kinds of hasAttributeField.
    enum AttributeKind { ExtrusionField = 0, LineWidthField = 1 };

    // kind takes the AttributeKind values but is a plain int; the default port ignores it and
    // answers true.
    virtual bool hasAttributeField(int kind) const = 0;
    virtual int getLabelAlignment() const = 0;
    // Position, direction and up together make the stored camera: hasCamera of the default port
    // asks for three non-zero vectors, so setting one or two of them is not enough.
    virtual void setCameraPosition(const Vector3d& position) = 0;
    virtual void setCameraDirection(const Vector3d& direction) = 0;
    virtual void setCameraUp(const Vector3d& up) = 0;
    virtual void setExtrusion(float extrusion) = 0;
    virtual void pushColor(const RGBA& color) = 0;
    virtual void popColor() = 0;
    // state has the numbering given at getColor below.
    virtual void setColor(const RGBA& color, int state) = 0;
    virtual void setFadeOutDistance(float distance) = 0;
    virtual void setViewDistance(float distance) = 0;
    virtual void setName(const std::wstring& name) = 0;
    virtual void setFont(const std::string& font) = 0;
    virtual void setFontSize(float size) = 0;
    virtual void setSize(float size) = 0;
    virtual void setPoleLineVisible(bool visible) = 0;
    virtual void setHtml(const std::string& html) = 0;
    virtual void setLineWidth(float width) = 0;
    virtual void setActive(bool active) = 0;
    virtual void setIcon(const std::string& icon) = 0;
    virtual void setShowIcon(bool show) = 0;
    virtual void setHoverImage(const std::string& image) = 0;
    virtual void setItemIcon(const std::string& icon) = 0;
    virtual void setTextScale(double scale) = 0;
    virtual void setIconHeight(float height) = 0;
    virtual void setIconLabel(const std::string& label) = 0;
    // The link, as UTF-8 text.
    virtual void setLink(const std::string& link) = 0;
    virtual void setMainObject(bool main) = 0;
    // Taken by value, so a caller can move its list in. The order counts: getPath of the default
    // port joins the groups from first to last.
    virtual void setGroups(std::vector<std::wstring> groups) = 0;
    virtual void setSpecialRenderMode(int mode) = 0;

    virtual Vector3d getCameraPosition() const = 0;
    virtual Vector3d getCameraDirection() const = 0;
    virtual Vector3d getCameraUp() const = 0;
    virtual bool hasCamera() const = 0;
    virtual float getExtrusion() const = 0;
    // State 0 normal, 1 selected, 2 highlight, 3 tooltip.
    virtual RGBA getColor(int state) const = 0;
    virtual float getFadeOutDistance() const = 0;
    virtual float getViewDistance() const = 0;
    virtual std::vector<std::wstring> getGroups() const = 0;
    virtual std::wstring getPath() const = 0;
    virtual std::wstring getName() const = 0;
    virtual std::string getFont() const = 0;
    virtual float getSize() const = 0;
    virtual std::string getHoverImage() const = 0;
    virtual bool isPoleLineVisible() const = 0;
    virtual float getPointSize() const = 0;
    virtual int getVisualizationType() const = 0;
    virtual float getLineWidth() const = 0;
    virtual bool isIconShown() const = 0;
    // Page 0 the description, 1 the alternative page (UTF-8); *isDefault
    // tells whether the configured default page was given.
    virtual std::string getHtml(int page, bool* isDefault) const = 0;
    virtual std::string getIcon() const = 0;
    virtual std::string getSelectionIcon() const = 0;
    virtual std::string getIconLabel() const = 0;
    virtual std::string getItemIcon() const = 0;
    // The result tells whether width and height were filled. The default port returns false and
    // leaves both untouched, so read them only after true.
    virtual bool getPopupSize(int* width, int* height) const = 0;
    virtual bool isPopupFixed() const = 0;
    // May be null; geometryTypeOf checks for that and then answers 0.
    virtual SHPObjectGeometryPort* getGeometryPort() const = 0;
    virtual bool isMainObject() const = 0;
    virtual long getFeatureId() const = 0;
    virtual bool hasHeightProfile() const = 0;
    virtual bool isActive() const = 0;
    virtual std::string getLink() const = 0; // UTF-8
    virtual double getIconHeight() const = 0;
    virtual double getTextScale() const = 0;
    virtual float getSelectionScaleFactor() const = 0;
    // Index 0 counts geometry changes, 1 appearance changes. Compare for a difference and not for
    // a larger value, since the 32-bit counter wraps to 0 after its largest value.
    virtual std::uint32_t getChangeCounter(int index) const = 0;
    virtual float getFontSize() const = 0;
    virtual bool hasTooltip() const = 0;
    virtual int getTooltipSize() const = 0;
    virtual float getFlyToDistance() const = 0;
    virtual std::wstring getTooltipText(int) const = 0;
    // May be null; notifyChanged of the default port tests it before it reports a geometry change.
    virtual SHPShapefile* getShapefile() const = 0;
    virtual int getSpecialRenderMode() const = 0;
    virtual int getMiId() const = 0;
    virtual float getIconPosition() const = 0;
    virtual int getCategoryGroupLevel() const = 0;
    virtual std::string getPattern(int state) const = 0;
    virtual float getPatternDistance() const = 0;

protected:
    // Owners destroy a port through its concrete class.
    ~SHPObjectDataPort() = default;
};

// Base for concrete ports, which override what they really store. getGeometryPort, getFeatureId
// and getShapefile have no default here, so the class cannot be instantiated by itself.
class SHPObjectDefaultDataPort : public SHPObjectDataPort {
public:
    using IconScale = std::function<double(double)>;

    SHPObjectDefaultDataPort();
    // Virtual here because the interface's own destructor is protected and not virtual: an owner
    // such as SHPObject holds a unique_ptr to this class and through it destroys the derived port
    // completely.
    virtual ~SHPObjectDefaultDataPort();

    // Increments counter index (0 geometry, 1 appearance); for 0 the
    // shapefile, when the port knows one, learns that its objects changed.
    void notifyChanged(int index);
    // An empty function is allowed: iconScale then answers 1.0. The constructor installs
    // iconScaleConstant, so a port has a scale before anyone calls this.
    void setIconScale(IconScale scale) { m_iconScale = std::move(scale); }
    double iconScale(double distance) const { return m_iconScale ? m_iconScale(distance) : 1.0; }

    bool hasAttributeField(int kind) const override;
    int getLabelAlignment() const override;
    // This setter and the ones below drop the value and raise no counter, so a port that does not
    // override them is read-only for that attribute and its readers see no change.
    void setCameraPosition(const Vector3d&) override { }
    void setCameraDirection(const Vector3d&) override { }
    void setCameraUp(const Vector3d&) override { }
    void setExtrusion(float) override { }
    void pushColor(const RGBA&) override { }
    void popColor() override { }
    void setColor(const RGBA&, int) override { }
    void setFadeOutDistance(float) override { }
    void setViewDistance(float) override { }
    void setName(const std::wstring&) override { }
    void setFont(const std::string&) override { }
    void setFontSize(float) override { }
    void setSize(float) override { }
    void setPoleLineVisible(bool) override { }
    void setHtml(const std::string&) override { }
    void setLineWidth(float) override { }
    void setActive(bool) override { }
    void setIcon(const std::string&) override { }
    void setShowIcon(bool) override { }
    void setHoverImage(const std::string&) override { }
    void setItemIcon(const std::string&) override { }
    void setTextScale(double) override { }
    void setIconHeight(float) override { }
    void setIconLabel(const std::string&) override { }
    void setLink(const std::string&) override { }
    void setMainObject(bool) override { }
    void setGroups(std::vector<std::wstring>) override { }
    void setSpecialRenderMode(int) override { }

    // Three zero vectors, which hasCamera reads as no camera stored.
    Vector3d getCameraPosition() const override { return Vector3d(); }
    Vector3d getCameraDirection() const override { return Vector3d(); }
    Vector3d getCameraUp() const override { return Vector3d(); }
    bool hasCamera() const override;
    float getExtrusion() const override;
    RGBA getColor(int state) const override;
    // These two distances equal the values a new SHPObject starts with, 500 to fade and 20000 to
    // view, so an object and a default port agree before the first refresh.
    float getFadeOutDistance() const override { return 500.0f; }
    float getViewDistance() const override { return 20000.0f; }
    std::vector<std::wstring> getGroups() const override { return {}; }
    std::wstring getPath() const override;
    std::wstring getName() const override { return std::wstring(); }
    std::string getFont() const override { return "Arial"; }
    float getSize() const override { return 50.0f; }
    std::string getHoverImage() const override { return std::string(); }
    bool isPoleLineVisible() const override { return true; }
    float getPointSize() const override;
    int getVisualizationType() const override { return 2; }
    float getLineWidth() const override;
    bool isIconShown() const override;
    std::string getHtml(int page, bool* isDefault) const override;
    std::string getIcon() const override { return std::string(); }
    std::string getSelectionIcon() const override { return std::string(); }
    std::string getIconLabel() const override { return std::string(); }
    std::string getItemIcon() const override { return std::string(); }
    bool getPopupSize(int*, int*) const override { return false; }
    bool isPopupFixed() const override { return false; }
    bool isMainObject() const override { return false; }
    bool hasHeightProfile() const override;
    bool isActive() const override { return true; }
    std::string getLink() const override { return std::string(); }
    double getIconHeight() const override { return 100.0; }
    double getTextScale() const override { return 1.0; }
    float getSelectionScaleFactor() const override;
    std::uint32_t getChangeCounter(int index) const override;
    float getFontSize() const override { return 21.0f; }
    bool hasTooltip() const override;
    int getTooltipSize() const override { return 12; }
    float getFlyToDistance() const override;
    // The argument is ignored. The call to getName is virtual, so a port that overrides just the
    // name has a matching tooltip text.
    std::wstring getTooltipText(int) const override { return getName(); }
    int getSpecialRenderMode() const override { return 0; }
    int getMiId() const override { return -1; }
    float getIconPosition() const override { return 0.5f; }
    int getCategoryGroupLevel() const override { return 0; }
    std::string getPattern(int) const override { return std::string(); }
    float getPatternDistance() const override { return 100.0f; }

private:
    // Maps a distance to an icon scale factor; may be empty.
    IconScale m_iconScale;
    // Both start at 1 while a new SHPObject has seen 0, so the first comparison already finds
    // geometry and appearance changed.
    std::uint32_t m_changeCounters[2] = { 1, 1 };
};

// The OGR geometry type of the port's geometry, 0 without a port.
unsigned geometryTypeOf(const SHPObjectDataPort& port);

} // namespace shp
