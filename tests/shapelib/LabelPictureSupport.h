#pragma once
// What the label picture tests set up before they draw: the font engine on
// the installed Liberation and DejaVu fonts, a green pin image (and any
// other images a test needs) in a folder of the test's own, and a renderer
// standing at the test place.

#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/overlaylib/FontTestSupport.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

namespace labelpicture {

// Starts the font engine with that glyph allocator (one texture when none
// is given), saves a 16 x 16 green "pin.png" and the further images in
// `images` and makes that the only image folder, with the icon factory's
// icons forgotten. Returns an error text, empty on success.
inline std::string start(const QTemporaryDir& images, FontAllocator* allocator = nullptr,
    const std::vector<std::pair<QString, QImage>>& more = {})
{
    if (fonttest::sansRegular().empty()) {
        delete allocator;
        return "Liberation Sans is not installed";
    }
    FontEngine::initialize(96, 96, { fonttest::liberationFolder(), fonttest::dejaVuFolder() }, new FileScannerQT,
        allocator ? allocator : new OpenGLSingleTextureFontAllocator, 0.08f, {}, 255);
    QImage pin(16, 16, QImage::Format_ARGB32);
    pin.fill(qRgba(0, 255, 0, 255));
    if (!images.isValid() || !pin.save(images.filePath("pin.png")))
        return "the images could not be written";
    for (const auto& [name, image] : more)
        if (!image.save(images.filePath(name)))
            return "the images could not be written";
    FolderRegistry::clear();
    FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
    shp::SHPIconFactory::instance().clear();
    return std::string();
}

// Stands the renderer at 46.94 N 10.31 E, unrotated.
inline void standAtTheTestPlace(shp::SHPShapefileRenderer& renderer)
{
    const float position[3] = { 46.94f, 10.31f, 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    renderer.setReferenceFrame(position, identity, false);
}

} // namespace labelpicture
