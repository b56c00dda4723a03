#pragma once
// The attribute port of one customer object. Its feature carries only the
// geometry; name, link and group path come from the item the service built
// from the record, icon, hover image and popup text are kept here, the font
// size is CUSTOMER/FONT_SIZE, and the object's id is the POI id. Every
// other attribute is the persistent port's (its fields are absent, so its
// defaults answer).
//
// The port names the POI id as the shape id of its table-of-contents entry,
// so that the layer tree gives that entry this object.
//
// GUI thread only. The port owns its item and (through its base) its
// feature.

#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/ShapeIdSource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GeoDataImport {
class MapItem;
}

namespace customerpoi {

class SHPCustomerFile;

class SHPObjectCustomerDataPort : public shp::SHPObjectPersistentDataPort, public shptoc::ShapeIdSource {
public:
    SHPObjectCustomerDataPort(
        SHPCustomerFile* layer, std::unique_ptr<GeoDataImport::MapItem> item, std::int32_t id, OGRFeature* feature);
    ~SHPObjectCustomerDataPort() override;

    // The POI id as decimal text (no leading zeros, "-" for negative ids):
    // the key of the layer's id map.
    std::string idText() const;
    std::int32_t poiId() const { return m_id; }
    const GeoDataImport::MapItem& item() const { return *m_item; }
    // The alternative page's text; no change notice.
    void setPopup(const std::string& popup) { m_popup = popup; }
    const std::string& popup() const { return m_popup; }
    // The search-hit mark: a hit shows its alternative page.
    void setAlternateHtmlEnabled(bool enabled) { m_alternateHtml = enabled; }
    bool isAlternateHtmlEnabled() const { return m_alternateHtml; }

    // Both count as appearance changes.
    void setIcon(const std::string& icon) override;
    void setHoverImage(const std::string& image) override;

    std::vector<std::wstring> getGroups() const override;
    std::wstring getName() const override;
    std::string getHoverImage() const override { return m_hoverImage; }
    // Page 1 is the popup text when there is one; otherwise the persistent
    // port's page.
    std::string getHtml(int page, bool* isDefault) const override;
    std::string getIcon() const override { return m_icon; }
    long getFeatureId() const override { return m_id; }
    std::string getLink() const override;
    float getFontSize() const override;
    // Lines: without a hover image. Other geometries: without a hover image
    // and with an icon.
    bool hasTooltip() const override;
    std::wstring getTooltipText(int) const override { return getName(); }
    shp::SHPShapefile* getShapefile() const override;

    shptoc::ShapeIdType tocShapeId() const override { return m_id; }

private:
    SHPCustomerFile* m_layer;
    std::int32_t m_id;
    std::unique_ptr<GeoDataImport::MapItem> m_item;
    std::string m_icon;
    std::string m_hoverImage;
    std::string m_popup;
    bool m_alternateHtml = false;
};

} // namespace customerpoi
