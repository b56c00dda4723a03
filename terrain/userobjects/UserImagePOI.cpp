/*
 * Keeps a picture point's side files in step with its feature. The constructors only reserve names
 * for the icon and the thumbnail; setImage writes the files later, through the icon builder, and
 * then copies the image into the side-file directory. On that way m_picture changes from the
 * chosen path to the copy's name, and the builders read it, so it has to be set before they run.
 * The names already reserved are shared by all picture points of the process.
 */
#include "terrain/userobjects/UserImagePOI.h"

#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/userobjects/UserObjectDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTransform>

#include <cpl_string.h>

#include <cmath>
#include <ctime>
#include <set>
#include <sstream>

namespace ugo {

namespace {

QString imageFilePath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// Larger images are not turned (not decoded at all).
constexpr qint64 maximumTurnedPixels = 200LL * 1000 * 1000;

// Names handed out for files that are made later (icons, thumbnails):
// another picture made in the same second must not get them as well.
std::set<std::string>& issuedNames()
{
    // Entries are full paths (directory, "/", name) and are not taken out again, so a name stays
    // reserved for the life of the process even when its file is never made.
    static std::set<std::string> names;
    return names;
}

} // namespace

// Handed to the base constructor as the source of default texts when a point is made from another
// feature. Field names are compared without regard to case.
std::string UserImagePOI::pictureDefault(const std::string& field)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    if (EQUAL(field.c_str(), "SIZE"))
        return numberToText(d.poiIconSize);
    if (EQUAL(field.c_str(), "LINE_COLOR")) {
        std::ostringstream out;
        out << d.poiLineColor;
        return out.str();
    }
    return pointDefault(field);
}

UserImagePOI::UserImagePOI(UserGroup* group, shp::SHPShapefile* shapefile)
    : UserPOI(group, shapefile)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    // The update stays open until the end of the constructor, so the edits in between are
    // announced as one change.
    beginUpdate();
    m_iconSize = d.poiIconSize;
    shp::SHPObject* object = shapeObject();
    if (object) {
        object->dataPort()->setSize(float(m_iconSize));
        object->invalidate();
        notifyChanged();
        setSelectionColorValue(Vector4f(d.poiLineColor.x, d.poiLineColor.y, d.poiLineColor.z, 1.0f));
    }
    m_iconFile = makeIconFileName();
    m_thumbnailFile = makeThumbnailFileName();
    setFeatureText(feature(), "POI_IMAGE", std::string());
    setFeatureText(feature(), "POI_THUMB", m_thumbnailFile);
    if (object)
        object->dataPort()->setIcon(m_iconFile);
    endUpdate(true);
}

UserImagePOI::UserImagePOI(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy)
    : UserPOI(group, shapefile, source, copy, pictureDefault)
{
    const float size = shapeObject() ? shapeObject()->dataPort()->getSize() : 0.0f;
    // Converting a float outside the range of int is undefined in C++, hence the bound just below
    // 2147483647; NaN, infinities and larger sizes become 0, while 24.7 becomes 24.
    m_iconSize = std::isfinite(size) && std::fabs(size) < 2.0e9f ? int(size) : 0;
    if (copy) {
        m_picture = featureText(featureOf(source), "POI_IMAGE");
        // A copy gets names of its own: if it shared the source's files, deleteSideFiles on one
        // point would take the icon and thumbnail away from the other.
        m_iconFile = makeIconFileName();
        m_thumbnailFile = makeThumbnailFileName();
        setFeatureText(feature(), "POI_IMAGE", m_picture);
        setFeatureText(feature(), "POI_THUMB", m_thumbnailFile);
        if (shapeObject())
            shapeObject()->dataPort()->setIcon(m_iconFile);
    } else {
        m_picture = featureText(feature(), "POI_IMAGE");
        m_thumbnailFile = featureText(feature(), "POI_THUMB");
        if (shapeObject())
            m_iconFile = shapeObject()->dataPort()->getIcon();
    }
}

std::string UserImagePOI::uniqueSideFileName(const std::string& prefix, const std::string& suffix) const
{
    const std::string directory = sideFileDirectory();
    // If this first name is already reserved, the loop tries again with a number raised by 7919
    // each round (time + 7919, then time + 15838) until a name turns up that is not in the set.
    std::string name = makeUniqueFileName(directory, prefix, suffix);
    // Counted on from the name handed out last time in this second.
    for (unsigned extra = 1; issuedNames().count(directory + "/" + name); ++extra)
        name = makeUniqueFileName(directory, prefix, suffix, unsigned(std::time(nullptr)) + extra * 7919u);
    issuedNames().insert(directory + "/" + name);
    return name;
}

std::string UserImagePOI::makeIconFileName() const { return uniqueSideFileName("icon", ".png"); }

std::string UserImagePOI::makeThumbnailFileName() const { return uniqueSideFileName("thumb", ".png"); }

bool UserImagePOI::buildIcon(float angle)
{
    // Without a builder the result is true, as nothing was expected; with a builder but no usable
    // target path it is false.
    IconBuilder* builder = IconBuilder::instance();
    const std::string target = sideFilePath(m_iconFile);
    if (!builder || target.empty())
        return builder == nullptr;
    if (builder->buildIcon(m_picture, target, UserObjectDefaults::current().iconWidth, angle))
        return true;
    // After a failure a partly written icon, or the one of the previous picture, must not stay
    // under this name.
    QFile::remove(imageFilePath(target));
    return false;
}

bool UserImagePOI::buildThumbnail(float angle)
{
    IconBuilder* builder = IconBuilder::instance();
    const std::string target = sideFilePath(m_thumbnailFile);
    if (!builder || target.empty())
        return builder == nullptr;
    const UserObjectDefaults& d = UserObjectDefaults::current();
    if (builder->buildThumbnail(m_picture, target, d.thumbnailWidth, d.thumbnailHeight, angle))
        return true;
    QFile::remove(imageFilePath(target));
    return false;
}

std::string UserImagePOI::copyImageIntoSideFileDirectory(const std::string& path, float angle)
{
    const std::string directory = sideFileDirectory();
    const std::string fileName = QFileInfo(imageFilePath(path)).fileName().toLocal8Bit().toStdString();
    // The first dot splits the name, not the last: "hut.old.jpg" gives the base "hut" and the
    // suffix ".old.jpg".
    const std::size_t stop = fileName.find('.');
    std::string base = fileName.substr(0, stop);
    // A base from an earlier copy ends in "_" and sixteen hex digits.
    if (base.size() > 17)
        base = base.substr(0, base.size() - 17);
    const std::string suffix = stop == std::string::npos ? std::string() : "." + fileName.substr(stop + 1);
    std::string name = makeUniqueFileName(directory, base, suffix);
    const std::string target = directory + "/" + name;
    // QFile::copy does not overwrite, so an existing target counts as a failure too. The caller
    // then goes on with the original path.
    if (directory.empty() || !QFile::copy(imageFilePath(path), imageFilePath(target))) {
        logging::warning(logging::Normal) << "Could not write file: " << target;
        return path;
    }
    if (angle != 0.0f) {
        QImageReader reader(imageFilePath(target));
        // The size is asked for before decoding, and multiplied in 64 bits so that the product
        // cannot overflow. 20000 x 10000 pixels is exactly the limit and is still turned.
        const QSize size = reader.size();
        const QImage image = size.isValid() && qint64(size.width()) * size.height() <= maximumTurnedPixels
            ? reader.read()
            : QImage();
        QTransform rotation;
        rotation.rotate(angle);
        // The turned image is saved as PNG: "a.jpg" becomes "a.jpg.png" beside the unturned copy,
        // whereas a name ending in .png is kept and the copy overwritten, its pixels having been
        // read above.
        if (!QString::fromLocal8Bit(name.c_str()).endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            name += ".png";
        const std::string turned = directory + "/" + name;
        if (image.isNull() || !image.transformed(rotation).save(imageFilePath(turned), "PNG"))
            logging::warning(logging::Normal) << "Could not write rotated image: " << turned;
    }
    return name;
}

void UserImagePOI::setImage(const std::string& path, float angle)
{
    // The current image is the one chosen (POI_IMAGE) as well as its copy.
    if (angle == 0.0f && (path == m_picture || path == featureText(feature(), "POI_IMAGE")))
        return;
    // Has to come before the builders, which take their source from m_picture and not from a
    // parameter.
    m_picture = path;
    const bool icon = buildIcon(angle);
    const bool thumbnail = buildThumbnail(angle);
    if (!icon || !thumbnail)
        logging::warning(logging::Important) << "picture point: no icon or thumbnail could be made of " << path;
    // Keeps the path as chosen, because m_picture loses it in the next step; the test at the top
    // needs both to recognise the current image.
    setFeatureText(feature(), "POI_IMAGE", path);
    m_picture = copyImageIntoSideFileDirectory(path, angle);
    if (shp::SHPObject* object = shapeObject()) {
        object->dataPort()->setHoverImage(m_picture);
        object->invalidate();
    }
    notifyChanged();
}

void UserImagePOI::deleteSideFiles()
{
    for (const std::string& name : { m_iconFile, m_thumbnailFile }) {
        const std::string path = sideFilePath(name);
        if (!path.empty())
            QFile::remove(imageFilePath(path));
    }
}

} // namespace ugo
