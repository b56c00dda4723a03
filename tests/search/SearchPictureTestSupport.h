/*
 * Gives each test its own starting point: configure() brings up Qt and swaps in a new settings
 * store, ResultObjects builds layer objects whose items it keeps alive, and pictureBytes() encodes
 * a plain image in memory.
 */
#pragma once
// What the picture and result-list tests share: a fresh configuration, a
// result object over an item of the caller's, and picture bytes.

#include "config/INIFile.h"
#include "shapelib/SHPObject.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/SHPGeoRssFile.h"
#include "tests/QtTestApplication.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace searchtest {

// Replaces the global store instead of adding to it, so keys set by an earlier test are gone.
inline void configure(const std::map<std::string, std::string>& keys = {})
{
    testsupport::qtApplication();
    auto store = std::make_unique<INIFile>();
    for (const auto& [key, value] : keys)
        store->setString(key, value);
    INIFile::setInstance(std::move(store));
}

// Result objects over items that live as long as the set.
struct ResultObjects {
    GeoDataImport::SHPGeoRssFile layer { nullptr };
    std::vector<std::unique_ptr<GeoDataImport::PointOfInterest>> items;
    std::vector<shp::SHPObject*> objects;

    shp::SHPObject* add(const std::string& title, const std::string& picture,
        const std::vector<std::wstring>& categories = { L"Hotel" })
    {
        auto item = std::make_unique<GeoDataImport::PointOfInterest>();
        item->type = GeoDataImport::Point;
        item->title = title;
        item->localId = title;
        item->enclosureUrl = picture;
        item->group = categories;
        item->latitude = 46.5f;
        item->longitude = 11.3f;
        shp::SHPObject* object = layer.createObject(item.get());
        // Moving the unique_ptr leaves the item at its address, so the pointer given to
        // createObject() holds even when the vector grows.
        items.push_back(std::move(item));
        objects.push_back(object);
        return object;
    }
    // Each object leaves the layer before it is deleted. The items are still alive here, because
    // members are destroyed after this body has run.
    ~ResultObjects()
    {
        for (shp::SHPObject* object : objects) {
            layer.removeObject(object);
            delete object;
        }
    }
};

inline std::string pictureBytes(int width, int height, const QColor& color, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

} // namespace searchtest
