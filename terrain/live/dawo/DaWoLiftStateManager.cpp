/*
 * Turns facility states into tree pixmaps and 3-D icons. updateAllItems and updateObject both end
 * in updateItem, which asks stateOf for the first known answer, sets the tree pixmap and, for
 * kinds in the mask, gives the port a blended icon name. m_derivedIcons remembers which names are
 * variants and of what, while m_blended owns the images that the icon cache only points to, so a
 * change to one of the three has to keep the others in step. Items updated before a provider knows
 * them keep their look until a later update.
 */
#include "terrain/live/dawo/DaWoLiftStateManager.h"

#include "config/INIFile.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/SHPIconTextureCache.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain/live/dawo/DawoKeys.h"
#include "terrain/live/dawo/LiftStateStatusLine.h"

#include <QIcon>
#include <QOpenGLContext>
#include <QTreeWidgetItemIterator>

#include <cstdlib>
#include <cstring>

namespace dawo {

namespace {

QPixmap loadTreePixmap(const std::string& name)
{
    // An unset key is no image; a set one that does not load is logged by
    // the loader and gives an empty pixmap.
    return name.empty() ? QPixmap() : ImageLoader::loadPixmap(name);
}

} // namespace

DaWoLiftStateManager::DaWoLiftStateManager(shp::SHPListView* tree)
    : m_tree(tree)
{
    const INIFile& ini = INIFile::instance();
    m_openPixmap = loadTreePixmap(ini.getStringOr(keys::dawoLiftItemOpenImage));
    m_closedPixmap = loadTreePixmap(ini.getStringOr(keys::dawoLiftItemClosedImage));
    m_liftOpenIcon = ini.getStringOr(keys::dawoLiftIconOpenImage);
    m_liftClosedIcon = ini.getStringOr(keys::dawoLiftIconClosedImage);
    m_slopeOpenIcon = ini.getStringOr(keys::dawoSlopeIconOpenImage);
    m_slopeClosedIcon = ini.getStringOr(keys::dawoSlopeIconClosedImage);
}

DaWoLiftStateManager::~DaWoLiftStateManager()
{
    // m_tree becomes null once the widget is deleted, so its signals are left only while it
    // exists. objectItemAdded is connected by the owner, yet is left here too.
    if (m_tree) {
        m_tree->objectItemAdded.disconnect(this, &DaWoLiftStateManager::updateItem);
        m_tree->shapeDataLoaded.disconnect(this, &DaWoLiftStateManager::updateObject);
    }
    // The cache forgets the images before they go: a name still holding
    // one of them becomes a miss.
    shp::SHPIconTextureCache& cache = shp::SHPIconTextureCache::instance(false);
    const float whole[4] = { 0.0f, 0.0f, 1.0f, 1.0f };
    for (auto& [name, image] : m_blended) {
        // Only an entry that still points to this object's image is cleared; an image entered by
        // others under the same name stays.
        float rect[4];
        if (cache.contains(name) && cache.getImage(name, rect, false) == image.get())
            cache.insertImage(nullptr, whole, name);
        // Deleting a texture needs a current OpenGL context; without one this step is skipped and
        // only the image object goes.
        if (QOpenGLContext::currentContext())
            image->deleteTexture();
    }
}

void DaWoLiftStateManager::addManager(std::unique_ptr<FacilityManager> manager)
{
    if (manager)
        m_managers.push_back(std::move(manager));
}

void DaWoLiftStateManager::setStatusLine(LiftStateStatusLine* line)
{
    m_statusLine = line;
}

LiftStateStatusLine* DaWoLiftStateManager::statusLine() const
{
    return m_statusLine;
}

void DaWoLiftStateManager::reportFailure(const FacilityFailure& failure)
{
    if (m_statusLine)
        m_statusLine->addFailure(failure);
}

void DaWoLiftStateManager::connectShapeData()
{
    // The flag keeps a second call from connecting again, which would run updateObject twice for
    // one signal.
    if (!m_tree || m_shapeDataConnected)
        return;
    m_tree->shapeDataLoaded.connect(this, &DaWoLiftStateManager::updateObject);
    m_shapeDataConnected = true;
}

FacilityState DaWoLiftStateManager::stateOf(shp::SHPObjectDataPort* port) const
{
    FacilityState state;
    for (const auto& manager : m_managers) {
        // Tested before each manager is asked, so the first known answer ends the search and later
        // providers cannot override it.
        if (!state.isUnknown())
            break;
        state = manager->getState(port);
    }
    return state;
}

std::string DaWoLiftStateManager::overlayFor(const FacilityState& state) const
{
    // Any status but Open takes the closed overlay; updateItem has let only Open and Closed
    // through by then.
    const bool open = state.status == Open;
    if (state.kind == Lift)
        return open ? m_liftOpenIcon : m_liftClosedIcon;
    if (state.kind == Slope)
        return open ? m_slopeOpenIcon : m_slopeClosedIcon;
    return std::string();
}

void DaWoLiftStateManager::updateItem(shp::SHPObjectItem* item)
{
    shp::SHPObject* object = item ? item->object() : nullptr;
    shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    if (!port)
        return;
    const FacilityState state = stateOf(port);
    // An undecided state leaves pixmap and icon as they are, so an earlier answer stays visible.
    if (state.status != Open && state.status != Closed)
        return;
    item->setIcon(0, QIcon(state.status == Open ? m_openPixmap : m_closedPixmap));

    const std::string icon = port->getIcon();
    if (state.kind & m_iconKinds) {
        // An icon already named "lift_open" is kept as it is; appending again would ask for
        // "lift_open_open".
        const bool derivedAlready = m_derivedIcons.count(icon) != 0;
        const std::string derived = derivedAlready ? icon : icon + (state.status == Open ? "_open" : "_closed");
        const std::string overlay = overlayFor(state);
        shp::SHPIconTextureCache& cache = shp::SHPIconTextureCache::instance(false);
        if (!m_derivedIcons.count(derived)) {
            if (TextureMapImage* blended = blendImages(icon, overlay)) {
                const float rect[4] = { 0.0f, 0.0f, 1.0f, 1.0f };
                cache.insertImage(blended, rect, derived);
                m_blended[derived].reset(blended);
            } else {
                logging::warning(logging::Normal) << "Could not blend images: " << icon << " and " << overlay;
            }
            // Recorded even when the blend failed, so that a pair of images that does not fit is
            // tried and logged once for this name, not at each update.
            m_derivedIcons[derived] = icon;
        }
        float rect[4];
        // With no image under the derived name, the port keeps its present icon.
        if (cache.getImage(derived, rect, false)) {
            port->setIcon(derived);
            port->setShowIcon(true);
        }
        return;
    }
    // Kinds outside the mask get the plain icon back: "lift_open" returns to "lift", and a name
    // that is no variant is set unchanged.
    const auto base = m_derivedIcons.find(icon);
    port->setIcon(base != m_derivedIcons.end() ? base->second : icon);
}

void DaWoLiftStateManager::updateAllItems()
{
    if (!m_tree || m_managers.empty())
        return;
    for (QTreeWidgetItemIterator it(m_tree.data()); *it; ++it) {
        if ((*it)->type() == shp::SHPListItem::ObjectType)
            updateItem(static_cast<shp::SHPObjectItem*>(*it));
    }
}

void DaWoLiftStateManager::updateObject(unsigned shapeId)
{
    if (!m_tree)
        return;
    bool loaded = false;
    shp::SHPObject* object = m_tree->findObject(shptoc::ShapeIdType(shapeId), false, &loaded);
    if (!object)
        return;
    if (shp::SHPObjectItem* item = m_tree->findObjectItem(object))
        updateItem(item);
}

TextureMapImage* blendImages(const std::string& icon, const std::string& overlay)
{
    if (icon.empty() || overlay.empty())
        return nullptr;
    shp::SHPIconTextureCache& cache = shp::SHPIconTextureCache::instance(false);
    float rect[4];
    TextureMapImage* baseTexture = cache.getImage(icon, rect, false);
    TextureMapImage* overTexture = cache.getImage(overlay, rect, false);
    const ImageBuffer* base = baseTexture ? baseTexture->image() : nullptr;
    const ImageBuffer* over = overTexture ? overTexture->image() : nullptr;
    // One index runs through both images below, so their sizes must match exactly.
    if (!base || !over || base->empty() || over->empty() || base->width() != over->width()
        || base->height() != over->height())
        return nullptr;
    const uint32_t width = base->width();
    const uint32_t height = base->height();
    const size_t bytes = ImageBuffer::byteCountFor(width, height, PIXEL_I8888);
    auto* pixels = static_cast<uint8_t*>(bytes ? std::malloc(bytes) : nullptr);
    if (!pixels)
        return nullptr;
    // Alpha is read only from this pixel type; an overlay of another type gets a = 0 and so leaves
    // the base colours unchanged.
    const bool overAlpha = over->pixelType() == PIXEL_I8888;
    const bool baseAlpha = base->pixelType() == PIXEL_I8888;
    uint8_t* out = pixels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint32_t b = base->getPixel(x, y);
            const uint32_t o = over->getPixel(x, y);
            const size_t index = size_t(y) * width + x;
            const unsigned a = overAlpha ? over->data()[index * 4 + 3] : 0;
            const unsigned ba = baseAlpha ? base->data()[index * 4 + 3] : 0;
            // With a = 51, w is 0.8: base 100 and overlay 203 give 80 + 40.6, stored as 120; a
            // base alpha of 255 becomes 204 + 10.2, stored as 214.
            const float w = float(1.0 - double(a) / 255.0);
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const unsigned bc = (b >> shift) & 0xff;
                const unsigned oc = (o >> shift) & 0xff;
                out[c] = uint8_t(int(w * float(bc) + (1.0f - w) * float(oc)));
            }
            out[3] = uint8_t(int(w * float(ba) + (1.0f - w) * float(a)));
        }
    }
    auto* image = new ImageBuffer();
    if (!image->create(width, height, PIXEL_I8888, pixels)) {
        delete image;
        return nullptr;
    }
    return new TextureMapImage(image, TextureMap::OwnsData);
}

} // namespace dawo
