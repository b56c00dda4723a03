#pragma once
// Shows whether lifts and slopes of the vector layer are open: asks the
// facility managers (in the order they were added) for the state of an
// object and applies the first answer that knows the object in two places:
//
//   - the object's entry in the layer tree gets the open or closed pixmap
//     (DAWO/LIFT_ITEM_OPEN_IMAGE, DAWO/LIFT_ITEM_CLOSED_IMAGE);
//   - for kinds in the icon-kind mask, the object's 3-D icon becomes a
//     variant named "<icon>_open" or "<icon>_closed": the icon with the
//     kind's overlay (DAWO/LIFT_ICON_OPEN_IMAGE, DAWO/LIFT_ICON_CLOSED_IMAGE,
//     DAWO/SLOPE_ICON_OPEN_IMAGE, DAWO/SLOPE_ICON_CLOSED_IMAGE) blended
//     over it, entered once into the process-wide icon texture cache.
//
//   dawo::DaWoLiftStateManager states(tree);
//   states.setIconKinds(dawo::Lift | dawo::Slope);
//   states.addManager(std::make_unique<dawo::DaWoFacilityManager>());  // started by the caller
//   tree->objectItemAdded.connect(&states, &dawo::DaWoLiftStateManager::updateItem);
//
// An icon that carries a variant name keeps it in later updates. States a
// provider learns later show at the object's next update, or when its
// owner calls updateAllItems. A provider's failed request is told on the
// status line of the layer panel (reportFailure); the states shown stay.
//
// GUI thread only (the icon cache and the tree belong to it).

#include "terrain/live/dawo/FacilityState.h"

#include <QPixmap>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TextureMapImage;

namespace shp {
class SHPListView;
class SHPObjectItem;
} // namespace shp

namespace dawo {

class LiftStateStatusLine;

class DaWoLiftStateManager {
public:
    // Reads the six image keys from the global INI store and loads the two
    // tree pixmaps.
    explicit DaWoLiftStateManager(shp::SHPListView* tree);
    // Leaves the tree's signals when the tree is still there and takes its
    // blended icons out of the icon cache.
    ~DaWoLiftStateManager();
    DaWoLiftStateManager(const DaWoLiftStateManager&) = delete;
    DaWoLiftStateManager& operator=(const DaWoLiftStateManager&) = delete;

    void setIconKinds(int mask) { m_iconKinds = mask; }
    int iconKinds() const { return m_iconKinds; }
    // Appends a provider (already started); asked after those added before.
    void addManager(std::unique_ptr<FacilityManager> manager);
    const std::vector<std::unique_ptr<FacilityManager>>& managers() const { return m_managers; }

    // Applies the state of the item's object.
    void updateItem(shp::SHPObjectItem* item);
    // Applies the state of the object of that shape id when the tree has an
    // entry for it.
    void updateObject(unsigned shapeId);
    // updateItem for every object entry of the tree (states that arrived
    // after the entries came).
    void updateAllItems();
    // Connects updateObject to the tree's "shape data processed" signal.
    void connectShapeData();

    // The line of the layer panel that tells failed requests (not owned;
    // none: they are only logged by their providers).
    void setStatusLine(LiftStateStatusLine* line);
    LiftStateStatusLine* statusLine() const;
    // Tells a provider's failed request on the status line.
    void reportFailure(const FacilityFailure& failure);

    // The first answer of the managers that knows the object.
    FacilityState stateOf(shp::SHPObjectDataPort* port) const;
    // Derived icon name -> the icon it was blended from.
    const std::map<std::string, std::string>& derivedIcons() const { return m_derivedIcons; }
    const QPixmap& openPixmap() const { return m_openPixmap; }
    const QPixmap& closedPixmap() const { return m_closedPixmap; }

private:
    std::string overlayFor(const FacilityState& state) const;

    std::vector<std::unique_ptr<FacilityManager>> m_managers;
    QPointer<shp::SHPListView> m_tree;
    QPointer<LiftStateStatusLine> m_statusLine;
    int m_iconKinds = 0;
    QPixmap m_openPixmap;
    QPixmap m_closedPixmap;
    std::string m_liftOpenIcon;
    std::string m_liftClosedIcon;
    std::string m_slopeOpenIcon;
    std::string m_slopeClosedIcon;
    std::map<std::string, std::string> m_derivedIcons;
    // The blended icons, entered into the icon cache but owned here (the
    // cache owns only what it loaded itself).
    std::map<std::string, std::unique_ptr<TextureMapImage>> m_blended;
    bool m_shapeDataConnected = false;
};

// The base icon with the overlay blended over it (both by name through the
// process-wide icon texture cache): a new RGBA image owned by the caller,
// or null when either is missing, is no plain image or the sizes differ.
// Per pixel, with a the overlay's alpha (0 for an overlay without alpha)
// and w = 1 - a / 255: colour = w * base + (1 - w) * overlay, alpha =
// w * base alpha (0 without alpha) + (1 - w) * a, truncated.
TextureMapImage* blendImages(const std::string& icon, const std::string& overlay);

} // namespace dawo
