/*
 * Keeps a path in two forms: the line drawn from its shape object, and the control points it was
 * built from, stored in a side file named by the CTRLPNTS field. Setting control points rewrites
 * the side file but leaves the line alone; setPathPoints and setPathFromControlPoints replace the
 * line but leave the control points alone. An edit that is to change both therefore needs both
 * calls. The side file is read when an existing path is adopted or copied.
 */
#include "terrain/userobjects/UserPath.h"

#include "foundation/Log.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/userobjects/LineDraper.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/userobjects/UserPOI.h"

#include <QFile>
#include <QSaveFile>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cstring>
#include <memory>

namespace ugo {

namespace {

// The path is taken as text in the system's local 8-bit encoding; reading, writing and removing
// all convert it here, so they reach the same file.
QString controlFilePath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

void putLittle(QByteArray& out, std::uint32_t value)
{
    // Lowest byte first whatever the machine's own order, so the files can be exchanged: 258 is
    // written as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

std::uint32_t getLittle(const char* in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

std::uint32_t floatBits(float value)
{
    // memcpy carries over the bit pattern, not the value, without breaking the aliasing rules.
    // 1.0f becomes 0x3f800000, stored as 00 00 80 3f.
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bitsFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

// Gives the text for fields a copied path's source lacks. The colour is turned into the hex form
// of the shapelib; names are compared without regard to case.
std::string UserPath::pathDefault(const std::string& field)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    const auto is = [&field](const char* name) { return EQUAL(field.c_str(), name); };
    if (is("COLOR"))
        return shp::colorToHexString(d.pathColor.x, d.pathColor.y, d.pathColor.z);
    if (is("LINE_SIZE"))
        return numberToText(d.pathLineSize);
    if (is("LINE_HIGHT"))
        return numberToText(d.pathLineHeight);
    if (is("DISTANCE"))
        return numberToText(d.pathCullDistance);
    if (is("DIST_OUT"))
        return numberToText(d.pathFadeoutDistance);
    return defaultAttributeValue(field);
}

UserPath::UserPath(UserGroup* group, shp::SHPShapefile* shapefile)
    : UserGeoShapeObject(group, shapefile)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    beginUpdate();
    setLineWidth(d.pathLineSize);
    setExtrusion(d.pathLineHeight);
    setFadeDistance(d.pathFadeoutDistance);
    setCullDistance(d.pathCullDistance);
    if (shp::SHPObject* object = shapeObject()) {
        object->dataPort()->setColor(shp::RGBA(d.pathColor.x, d.pathColor.y, d.pathColor.z, 1.0f), 0);
        object->dataPort()->setPoleLineVisible(true);
    }
    // The name must be set before the file is written, since writeControlPoints gets its path from
    // it. A new path has no points yet, so its file holds just the count 0.
    setControlPointFileName(makeControlPointFileName());
    writeControlPoints();
    endUpdate(true);
}

UserPath::UserPath(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy)
    : UserGeoShapeObject(group, shapefile, source, copy, pathDefault)
{
    // An adopted path keeps its own side file and merely reads it. If that fails, the path still
    // exists, with no control points.
    if (!copy) {
        const std::string path = controlPointFilePath();
        if (!path.empty())
            readControlPoints(path);
        return;
    }
    const OGRFeature* from = featureOf(source);
    // The index is looked up here because a source without the field and one with an empty field
    // differ: the first leaves the copy without a side file, the second gives it a new one with no
    // points.
    const int index = from ? from->GetFieldIndex("CTRLPNTS") : -1;
    if (index < 0) {
        setControlPointFileName(std::string());
    } else {
        // A foreign value names a file of the side-file directory or none:
        // a folder, ".." or an absolute path in it reads nothing.
        const std::string name = from->IsFieldSetAndNotNull(index) ? from->GetFieldAsString(index) : "";
        const std::string path = sideFilePath(name);
        if (!name.empty() && path.empty())
            logging::error() << "user path: the control-point file \"" << name
                             << "\" is no file of the side-file directory; no control points read";
        else if (!path.empty())
            readControlPoints(path);
        // The copy gets a file name of its own after the source's points are read, so later edits
        // or deletion of one path's file do not touch the other's.
        setControlPointFileName(makeControlPointFileName());
        writeControlPoints();
    }
    const shp::SHPObjectDataPort* port = source ? source->dataPort() : nullptr;
    const UserObjectDefaults& d = UserObjectDefaults::current();
    if (port && !port->hasAttributeField(shp::SHPObjectDataPort::ExtrusionField))
        setExtrusion(d.pathLineHeight);
    if (port && !port->hasAttributeField(shp::SHPObjectDataPort::LineWidthField))
        setLineWidth(d.pathLineSize);
}

// Leaves the side file on disk; removing it takes an explicit deleteControlPointFile.
UserPath::~UserPath() = default;

std::string UserPath::controlPointFileName() const { return featureText(feature(), "CTRLPNTS"); }

void UserPath::setControlPointFileName(const std::string& name) { setFeatureText(feature(), "CTRLPNTS", name); }

std::string UserPath::makeControlPointFileName() const
{
    return makeUniqueFileName(sideFileDirectory(), "user", ".cpt");
}

// The file is a 4-byte count followed by 12 bytes a point (x, y, z as floats), so two points take
// 28 bytes. False means no file name or a failed write.
bool UserPath::writeControlPoints() const
{
    const std::string path = controlPointFilePath();
    if (path.empty())
        return false;
    QByteArray bytes;
    bytes.reserve(int(4 + 12 * m_controlPoints.size()));
    putLittle(bytes, std::uint32_t(m_controlPoints.size()));
    for (const Vector3f& p : m_controlPoints) {
        putLittle(bytes, floatBits(p.x));
        putLittle(bytes, floatBits(p.y));
        putLittle(bytes, floatBits(p.z));
    }
    // QSaveFile replaces the old file at commit, so a write that fails halfway leaves the previous
    // control points intact.
    QSaveFile file(controlFilePath(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        logging::error() << "user path: cannot write the control-point file " << path;
        return false;
    }
    return true;
}

// m_controlPoints is replaced in the last step, so each failure before it leaves the points as
// they were.
bool UserPath::readControlPoints(const std::string& path)
{
    QFile file(controlFilePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char head[4];
    if (file.read(head, 4) != 4) {
        logging::error() << "user path: the control-point file " << path << " has no count; no control points read";
        return false;
    }
    const std::uint32_t count = getLittle(head);
    // Computed in 64 bits: with a count of 400000000 the product is 4800000000, which would wrap
    // in 32 bits and let a short file pass the check below.
    const qint64 needed = 4 + 12 * qint64(count);
    // Checked before anything is allocated, as the count comes from the file. A longer file is
    // accepted and its extra bytes are ignored.
    if (count > maximumControlPoints || file.size() < needed) {
        logging::error() << "user path: the control-point file " << path << " promises " << count
                         << " points but holds " << (file.size() - 4) / 12 << "; no control points read";
        return false;
    }
    const QByteArray data = file.read(needed - 4);
    if (data.size() != needed - 4) {
        logging::error() << "user path: the control-point file " << path << " cannot be read";
        return false;
    }
    std::vector<Vector3f> points(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* at = data.constData() + 12 * std::size_t(i);
        points[i] = Vector3f(bitsFloat(getLittle(at)), bitsFloat(getLittle(at + 4)), bitsFloat(getLittle(at + 8)));
    }
    m_controlPoints = std::move(points);
    return true;
}

// Removes the file but leaves its name in CTRLPNTS.
void UserPath::deleteControlPointFile() const
{
    const std::string path = controlPointFilePath();
    if (!path.empty())
        QFile::remove(controlFilePath(path));
}

void UserPath::setLineWidth(int width)
{
    if (width == m_lineWidth)
        return;
    // The member is set first, so the width is remembered even without a shape object.
    m_lineWidth = width;
    if (shp::SHPObject* object = shapeObject()) {
        object->dataPort()->setLineWidth(float(width));
        object->invalidate();
    }
    notifyChanged();
}

void UserPath::setExtrusion(int extrusion)
{
    if (extrusion == m_extrusion)
        return;
    m_extrusion = extrusion;
    if (shp::SHPObject* object = shapeObject()) {
        object->dataPort()->setExtrusion(float(extrusion));
        object->invalidate();
    }
    notifyChanged();
}

void UserPath::setControlPoints(const std::vector<Vector3f>& points)
{
    // Without a name in CTRLPNTS writeControlPoints has no path and would store nothing, so a path
    // lacking one is given a file first.
    if (!hasControlPointFile()) {
        setControlPointFileName(makeControlPointFileName());
        writeControlPoints();
    }
    m_controlPoints = points;
    writeControlPoints();
    // Listeners are told even if the write failed; the new points then live in memory alone.
    notifyChanged();
}

namespace {

// The caller owns the returned line. It is made 3D before the points go in, so that their heights
// are kept.
OGRLineString* lineOf(const std::vector<Vector3f>& points)
{
    auto* line = new OGRLineString();
    line->set3D(TRUE);
    line->setNumPoints(int(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
        line->setPoint(int(i), double(points[i].x), double(points[i].y), double(points[i].z));
    return line;
}

} // namespace

void UserPath::setPathGeometry(OGRLineString* line)
{
    // Takes ownership at once, so the line is deleted when the path has no shape object or no
    // persistent geometry port.
    std::unique_ptr<OGRLineString> owned(line);
    shp::SHPObject* object = shapeObject();
    auto* geometry
        = object ? dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(object->dataPort()->getGeometryPort()) : nullptr;
    if (!geometry)
        return;
    // Must come before release(), which empties the pointer. Assigning the reference labels the
    // coordinates and does not transform them, so they must already be in the shapefile's system.
    if (shapefile())
        owned->assignSpatialReference(shapefile()->getSpatialReference());
    geometry->setGeometry(owned.release(), true);
    object->invalidate();
    notifyChanged();
}

void UserPath::setPathPoints(const std::vector<Vector3f>& points) { setPathGeometry(lineOf(points)); }

void UserPath::setPathFromControlPoints(
    const std::vector<Vector3f>& points, const HeightQuery* heights, float step, float heightScale)
{
    // The undraped line is just input for the draper and is freed here, while the draped one
    // passes to setPathGeometry, which owns it from then on.
    std::unique_ptr<OGRLineString> line(lineOf(points));
    auto* draped = new OGRLineString();
    draped->set3D(TRUE);
    // Every point of the path lies on the relief, the control points and the
    // points between them alike (a point kept above the ground would leave
    // the pieces between two control points hanging over a valley).
    lineDraper()(draped, *line, heights, step, shapefile() ? shapefile()->getSpatialReference() : nullptr,
        heightScale, false);
    setPathGeometry(draped);
}

} // namespace ugo
