/*
 * Reads and writes an object's attributes as fields of one OGR feature. A getter or setter turns
 * its name into a field index through field(), which gives -1 when the field or the whole feature
 * is absent, so the one index check also covers a null feature. Text passes through the encoding
 * helpers, and setters then report the change with notifyChanged where they need to. The
 * constructor chooses a geometry port over the same feature, which ties their lifetimes together.
 * Pushed colours are kept in memory beside the feature and never reach its fields.
 */
#include "shapelib/SHPObjectPersistentDataPort.h"

#include "foundation/StringConversion.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace shp {

namespace {

// Bounds the loops in setGroups and getGroups: the levels run from GROUP_L_0 to GROUP_L_15 at
// most.
constexpr int kMaxGroupLevels = 16;

// The cases are OGR geometry type codes: 1 point, 2 line, 3 polygon, 5 multi-line, 6
// multi-polygon, each also with the high bit that marks the 2.5D form. Any other type, such as
// multi-point (4), gets no port, so users of m_geometryPort must expect null.
std::unique_ptr<SHPObjectGeometryPort> makeGeometryPort(
    unsigned type, SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDefaultDataPort* port)
{
    switch (type) {
    case 1u:
    case 0x80000001u:
        return std::make_unique<SHPPointPersistentGeometryPort>(shapefile, feature, port);
    case 2u:
    case 0x80000002u:
        return std::make_unique<SHPLinePersistentGeometryPort>(shapefile, feature, port);
    case 3u:
    case 0x80000003u:
        return std::make_unique<SHPPolygonPersistentGeometryPort>(shapefile, feature, port);
    case 5u:
    case 0x80000005u:
        return std::make_unique<SHPMultiLinePersistentGeometryPort>(shapefile, feature, port);
    case 6u:
    case 0x80000006u:
        return std::make_unique<SHPMultiPolygonPersistentGeometryPort>(shapefile, feature, port);
    default:
        return nullptr;
    }
}

// One byte of the local code page per character; what the page cannot hold
// becomes "?", so the text keeps its length.
std::string toCodePage(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    // Example: U+00E4 (228) becomes the byte 0xE4, while U+20AC (8364) becomes "?". The test for c
    // > 0 also turns a NUL into "?", so the result has no embedded terminator that would cut it
    // short when passed on as a C string.
    for (wchar_t c : text)
        out.push_back(c > 0 && static_cast<unsigned long>(c) < 256u ? static_cast<char>(c) : '?');
    return out;
}

} // namespace

// The geometry port receives a pointer to this port while the constructor is still running, and it
// works on the same feature that this port owns.
SHPObjectPersistentDataPort::SHPObjectPersistentDataPort(SHPShapefile* shapefile, OGRFeature* feature)
    : m_feature(feature)
    , m_shapefile(shapefile)
{
    unsigned type = 0;
    if (OGRGeometry* geometry = m_feature ? m_feature->GetGeometryRef() : nullptr) {
        // The shapefile's reference system only fills a gap; a geometry that already has its own
        // keeps it.
        if (!geometry->getSpatialReference() && m_shapefile && m_shapefile->getSpatialReference())
            geometry->assignSpatialReference(m_shapefile->getSpatialReference());
        type = unsigned(geometry->getGeometryType());
    }
    // Type 0 is OGR's unknown type and also stands here for a feature without a geometry. The type
    // declared by the shapefile then decides, so such a feature can still get a geometry port.
    if (type == 0 && m_shapefile)
        type = m_shapefile->getGeometryType();
    if (m_feature)
        m_geometryPort = makeGeometryPort(type, m_shapefile, m_feature, this);
}

SHPObjectPersistentDataPort::~SHPObjectPersistentDataPort()
{
    // The geometry port was given the raw feature pointer, so it must go before the feature is
    // destroyed. Left to the automatic member destruction, it would outlive the feature.
    m_geometryPort.reset();
    if (m_feature)
        OGRFeature::DestroyFeature(m_feature);
}

// The copy shares the shapefile but gets its own feature and a geometry port built over that
// feature. The colour stack is not carried over, so the copy starts with the colour of its field.
SHPObjectPersistentDataPort* SHPObjectPersistentDataPort::clone() const
{
    return new SHPObjectPersistentDataPort(m_shapefile, m_feature ? m_feature->Clone() : nullptr);
}

// The suffix is added after the mapping, so only the base name is translated. If GROUP maps to X,
// level 2 is looked up as X_L_2 first and then as GROUP_L_2. When the mapping leaves the name
// unchanged, the second lookup would be the same one, so the first result is returned at once.
int SHPObjectPersistentDataPort::getFieldIndex(const std::string& name, const std::string& suffix) const
{
    if (!m_feature)
        return -1;
    if (m_shapefile && m_shapefile->usesFieldMapping()) {
        // A file without the language's field keeps the attribute under its
        // logical name.
        const std::string mapped = SHPFieldMapping::instance().fieldName(name);
        const int index = m_feature->GetFieldIndex((mapped + suffix).c_str());
        if (index >= 0 || mapped == name)
            return index;
    }
    return m_feature->GetFieldIndex((name + suffix).c_str());
}

// The three readers check nothing: the index must come from a successful lookup, which also proves
// that the feature exists. A field that exists but is unset reads as 0 or as empty text, so the
// defaults in the getters below apply to absent fields, not to blank ones.
double SHPObjectPersistentDataPort::readDouble(int index) const { return m_feature->GetFieldAsDouble(index); }
int SHPObjectPersistentDataPort::readInteger(int index) const { return m_feature->GetFieldAsInteger(index); }
std::string SHPObjectPersistentDataPort::readString(int index) const
{
    // OGR owns the returned text and may reuse its buffer on the next call, hence the copy.
    const char* text = m_feature->GetFieldAsString(index);
    return text ? std::string(text) : std::string();
}

// The write helpers change the feature in memory only; storing it in the layer is a separate step
// that is not done here. The result lets a setter skip its notification when nothing was stored.
bool SHPObjectPersistentDataPort::writeDouble(const char* name, double value)
{
    const int index = field(name);
    if (index < 0)
        return false;
    m_feature->SetField(index, value);
    return true;
}

bool SHPObjectPersistentDataPort::writeInteger(const char* name, int value)
{
    const int index = field(name);
    if (index < 0)
        return false;
    m_feature->SetField(index, value);
    return true;
}

bool SHPObjectPersistentDataPort::writeString(const char* name, const std::string& value)
{
    const int index = field(name);
    if (index < 0)
        return false;
    m_feature->SetField(index, value.c_str());
    return true;
}

// Text encoding 1 is UTF-8. Any other value, or a port without a shapefile, is treated as 8-bit
// text, and the same test in the three helpers below keeps reading and writing in step.
std::wstring SHPObjectPersistentDataPort::decode(const std::string& stored) const
{
    if (m_shapefile && m_shapefile->textEncoding() == 1)
        return utf8ToWide(stored);
    return widenString(stored);
}

std::string SHPObjectPersistentDataPort::encode(const std::wstring& text) const
{
    if (m_shapefile && m_shapefile->textEncoding() == 1)
        return wideToUtf8(text);
    return toCodePage(text);
}

std::string SHPObjectPersistentDataPort::storedToUtf8(const std::string& stored) const
{
    if (m_shapefile && m_shapefile->textEncoding() == 1)
        return stored;
    // There is no direct path from 8-bit text to UTF-8, so it goes through wide text: the byte
    // 0xE4 becomes U+00E4 and then the two bytes C3 A4.
    return wideToUtf8(widenString(stored));
}

std::string SHPObjectPersistentDataPort::utf8ToStored(const std::string& utf8) const
{
    if (m_shapefile && m_shapefile->textEncoding() == 1)
        return utf8;
    return toCodePage(utf8ToWide(utf8));
}

// All three fields must exist, otherwise out stays as it was. The camera getters ignore the result
// and so return their vector as it was constructed.
bool SHPObjectPersistentDataPort::readVector(const char* x, const char* y, const char* z, Vector3d& out) const
{
    const int ix = field(x), iy = field(y), iz = field(z);
    if (ix < 0 || iy < 0 || iz < 0)
        return false;
    out = Vector3d(readDouble(ix), readDouble(iy), readDouble(iz));
    return true;
}

bool SHPObjectPersistentDataPort::writeVector(const char* x, const char* y, const char* z, const Vector3d& v)
{
    // All indices are resolved before the first write, so a file with only some of the fields
    // never ends up with a half-updated vector.
    const int ix = field(x), iy = field(y), iz = field(z);
    if (ix < 0 || iy < 0 || iz < 0)
        return false;
    m_feature->SetField(ix, v.x);
    m_feature->SetField(iy, v.y);
    m_feature->SetField(iz, v.z);
    return true;
}

// ---- setters ----

bool SHPObjectPersistentDataPort::hasAttributeField(int kind) const
{
    // Other kinds report false whether or not the file has a field for them.
    if (kind == ExtrusionField)
        return field("EXTRUSION") >= 0;
    if (kind == LineWidthField)
        return field("LINE_WIDTH") >= 0;
    return false;
}

int SHPObjectPersistentDataPort::getLabelAlignment() const
{
    const int i = field("LABEL_A");
    return i < 0 ? 1 : readInteger(i);
}

void SHPObjectPersistentDataPort::setCameraPosition(const Vector3d& p)
{
    if (writeVector("CAM_X", "CAM_Y", "CAM_Z", p))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setCameraDirection(const Vector3d& d)
{
    if (writeVector("CAM_DIRX", "CAM_DIRY", "CAM_DIRZ", d))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setCameraUp(const Vector3d& u)
{
    if (writeVector("CAM_UPX", "CAM_UPY", "CAM_UPZ", u))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setExtrusion(float extrusion)
{
    // The result is not checked, so the change is announced even when the file has no such field.
    writeDouble("EXTRUSION", extrusion);
    // notifyChanged(0) tells the shapefile through getShapefile().
    notifyChanged(0);
}

// The stack overlays the COLOR field without changing it; getColor(0) returns the top entry as
// long as that field exists. Example: after pushing red and then blue the object is blue, one pop
// makes it red, and a second pop brings back the stored colour.
void SHPObjectPersistentDataPort::pushColor(const RGBA& color)
{
    m_colorStack.push_back(color);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::popColor()
{
    // A pop without a matching push is ignored and announces nothing.
    if (m_colorStack.empty())
        return;
    m_colorStack.pop_back();
    notifyChanged(1);
}

// The state picks the field, and a state without a name here stores nothing but still notifies.
// Only x, y and z go into the text; the fourth component is not stored. While a colour is pushed,
// a new COLOR value stays hidden until the stack is empty again.
void SHPObjectPersistentDataPort::setColor(const RGBA& color, int state)
{
    const char* name = state == 0 ? "COLOR" : state == 1 ? "SEL_COLOR" : state == 3 ? "TIP_COLOR" : nullptr;
    if (name)
        writeString(name, colorToHexString(color.x, color.y, color.z));
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setFadeOutDistance(float distance)
{
    if (writeDouble("DIST_OUT", distance))
        notifyChanged(1);
}

// Stored without a notification, as are the page, the groups and the special render mode.
void SHPObjectPersistentDataPort::setViewDistance(float distance) { writeDouble("DISTANCE", distance); }

void SHPObjectPersistentDataPort::setName(const std::wstring& name)
{
    if (writeString("NAME", encode(name)))
        notifyChanged(1);
}

// The font is stored byte for byte, with no conversion to the file's encoding, and getFont returns
// it the same way. Icon, hover image and icon label are handled alike.
void SHPObjectPersistentDataPort::setFont(const std::string& font)
{
    writeString("FONT", font);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setFontSize(float size)
{
    if (writeDouble("FONT_SIZE", size))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setSize(float size)
{
    writeDouble("SIZE", size);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setPoleLineVisible(bool visible)
{
    writeInteger("LINE", visible ? 1 : 0);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setHtml(const std::string& html) { writeString("HTML_IMG", utf8ToStored(html)); }

void SHPObjectPersistentDataPort::setLineWidth(float width)
{
    writeDouble("LINE_WIDTH", width);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setActive(bool active)
{
    writeInteger("ACTIVE", active ? 1 : 0);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setIcon(const std::string& icon)
{
    writeString("ICON", icon);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setShowIcon(bool show)
{
    if (writeInteger("SHOW_ICON", show ? 1 : 0))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setHoverImage(const std::string& image)
{
    writeString("HOVER_IMG", image);
    notifyChanged(1);
}

void SHPObjectPersistentDataPort::setIconHeight(float height)
{
    if (writeDouble("ICON_HOEHE", height))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setIconLabel(const std::string& label)
{
    if (writeString("ICON_LABEL", label))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setLink(const std::string& link)
{
    if (writeString("LINK", utf8ToStored(link)))
        notifyChanged(1);
}

void SHPObjectPersistentDataPort::setMainObject(bool main)
{
    if (writeInteger("MAIN_OBJ", main ? 1 : 0))
        notifyChanged(1);
}

// Names beyond the sixteenth level are dropped, and so are those after the first level without a
// field. Example: three names in a file that has only GROUP_L_0 and GROUP_L_1 store the first two.
void SHPObjectPersistentDataPort::setGroups(std::vector<std::wstring> groups)
{
    const int levels = std::min<int>(int(groups.size()), kMaxGroupLevels);
    for (int level = 0; level < levels; ++level) {
        const int index = getFieldIndex("GROUP", "_L_" + std::to_string(level));
        if (index < 0)
            break;
        m_feature->SetField(index, encode(groups[std::size_t(level)]).c_str());
    }
}

void SHPObjectPersistentDataPort::setSpecialRenderMode(int mode) { writeInteger("SPRM", mode); }

// ---- getters ----

Vector3d SHPObjectPersistentDataPort::getCameraPosition() const
{
    Vector3d v;
    readVector("CAM_X", "CAM_Y", "CAM_Z", v);
    return v;
}

Vector3d SHPObjectPersistentDataPort::getCameraDirection() const
{
    Vector3d v;
    readVector("CAM_DIRX", "CAM_DIRY", "CAM_DIRZ", v);
    return v;
}

Vector3d SHPObjectPersistentDataPort::getCameraUp() const
{
    Vector3d v;
    readVector("CAM_UPX", "CAM_UPY", "CAM_UPZ", v);
    return v;
}

float SHPObjectPersistentDataPort::getExtrusion() const
{
    const int i = field("EXTRUSION");
    return i < 0 ? SHPObjectDefaultDataPort::getExtrusion() : float(readDouble(i));
}

RGBA SHPObjectPersistentDataPort::getColor(int state) const
{
    const char* name = nullptr;
    switch (state) {
    case 0:
        name = "COLOR";
        break;
    case 1:
        name = "SEL_COLOR";
        break;
    case 2:
        name = "HIG_COLOR";
        break;
    case 3:
        name = "TIP_COLOR";
        break;
    default:
        return SHPObjectDefaultDataPort::getColor(state);
    }
    const int i = field(name);
    if (i < 0)
        return SHPObjectDefaultDataPort::getColor(state);
    // The stack covers only the normal state; selection, highlight and tooltip colours always come
    // from their fields.
    if (state == 0 && !m_colorStack.empty())
        return m_colorStack.back();
    return hexStringToColor(readString(i));
}

float SHPObjectPersistentDataPort::getFadeOutDistance() const
{
    const int i = field("DIST_OUT");
    return i < 0 ? SHPObjectDefaultDataPort::getFadeOutDistance() : float(readDouble(i));
}

float SHPObjectPersistentDataPort::getViewDistance() const
{
    const int i = field("DISTANCE");
    return i < 0 ? SHPObjectDefaultDataPort::getViewDistance() : float(readDouble(i));
}

// The path ends at the first absent field or empty name, so a gap hides everything below it: "A",
// "", "C" gives just "A".
std::vector<std::wstring> SHPObjectPersistentDataPort::getGroups() const
{
    std::vector<std::wstring> groups;
    for (int level = 0; level < kMaxGroupLevels; ++level) {
        const int index = getFieldIndex("GROUP", "_L_" + std::to_string(level));
        if (index < 0)
            break;
        std::wstring text = decode(readString(index));
        if (text.empty())
            break;
        groups.push_back(std::move(text));
    }
    return groups;
}

// The stored name is passed through the content mapping when there is one, so the result may
// differ from what setName was given. An absent field is looked up as an empty name.
std::wstring SHPObjectPersistentDataPort::getName() const
{
    const int i = field("NAME");
    const std::wstring name = i < 0 ? std::wstring() : decode(readString(i));
    const SHPFieldContentMapping* mapping = SHPFieldContentMapping::instance();
    return mapping ? mapping->lookup(name) : name;
}

std::string SHPObjectPersistentDataPort::getFont() const
{
    const int i = field("FONT");
    return i < 0 ? SHPObjectDefaultDataPort::getFont() : readString(i);
}

float SHPObjectPersistentDataPort::getSize() const
{
    const int i = field("SIZE");
    return i < 0 ? SHPObjectDefaultDataPort::getSize() : float(readDouble(i));
}

std::string SHPObjectPersistentDataPort::getHoverImage() const
{
    const int i = field("HOVER_IMG");
    return i < 0 ? std::string() : readString(i);
}

bool SHPObjectPersistentDataPort::isPoleLineVisible() const
{
    const int i = field("LINE");
    return i < 0 ? true : readInteger(i) > 0;
}

float SHPObjectPersistentDataPort::getPointSize() const
{
    const int i = field("POINT_SIZE");
    return i < 0 ? SHPObjectDefaultDataPort::getPointSize() : float(readDouble(i));
}

int SHPObjectPersistentDataPort::getVisualizationType() const
{
    const int i = field("O_VIS_TYPE");
    return i < 0 ? 2 : readInteger(i);
}

float SHPObjectPersistentDataPort::getLineWidth() const
{
    const int i = field("LINE_WIDTH");
    return i < 0 ? SHPObjectDefaultDataPort::getLineWidth() : float(readDouble(i));
}

// A SHOW_ICON field decides for any geometry. Without it only points, flat or 2.5D, follow the
// configured default; lines, polygons and the multi types show no icon.
bool SHPObjectPersistentDataPort::isIconShown() const
{
    const int i = field("SHOW_ICON");
    if (i >= 0)
        return readInteger(i) != 0;
    const unsigned type = geometryTypeOf(*this);
    if (type == 1u || type == 0x80000001u)
        return settings::showIconDefault();
    return false;
}

std::string SHPObjectPersistentDataPort::getHtml(int page, bool* isDefault) const
{
    // Cleared up front because the return with the object's own page below does not touch the flag
    // again.
    if (isDefault)
        *isDefault = false;
    bool swapped = false;
    const int target = field("HTML_TAR");
    if (target >= 0)
        swapped = readString(target) == "RightHTMLWidget";
    // Page 0 normally reads HTML_IMG and any other page HTML_IMG_A; the target "RightHTMLWidget"
    // exchanges the two. Example: for page 1 with that target, false != true gives true, so
    // HTML_IMG is read.
    const bool primary = (page == 0) != swapped;
    const int i = field(primary ? "HTML_IMG" : "HTML_IMG_A");
    if (i >= 0) {
        std::string text = readString(i);
        // An empty field counts as no page, so the default port supplies one and receives
        // isDefault to report it. SHPObjectHtmlPage relies on that flag to suppress a default
        // pop-up.
        if (!text.empty())
            return storedToUtf8(text);
    }
    return SHPObjectDefaultDataPort::getHtml(page, isDefault);
}

std::string SHPObjectPersistentDataPort::getIcon() const
{
    const int i = field("ICON");
    return i < 0 ? std::string() : readString(i);
}

std::string SHPObjectPersistentDataPort::getSelectionIcon() const
{
    // This name is looked up directly on the feature, without the field mapping, so the null check
    // that getFieldIndex normally provides is made here.
    const int i = m_feature ? m_feature->GetFieldIndex("SEL_ICON") : -1;
    return i < 0 ? std::string() : readString(i);
}

std::string SHPObjectPersistentDataPort::getIconLabel() const
{
    const int i = field("ICON_LABEL");
    return i < 0 ? std::string() : readString(i);
}

std::string SHPObjectPersistentDataPort::getItemIcon() const
{
    const int i = field("ITEM_ICON");
    return i < 0 ? std::string() : readString(i);
}

// A size counts only when both fields exist and both values are positive: 800 x 0 gives false. The
// outputs are written only on success, and either pointer may be null.
bool SHPObjectPersistentDataPort::getPopupSize(int* width, int* height) const
{
    const int iw = field("POP_WIDTH"), ih = field("POP_HEIGHT");
    if (iw < 0 || ih < 0)
        return false;
    const int w = readInteger(iw), h = readInteger(ih);
    if (w <= 0 || h <= 0)
        return false;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

bool SHPObjectPersistentDataPort::isPopupFixed() const
{
    const int i = field("POP_FIXED");
    return i >= 0 && readInteger(i) > 0;
}

bool SHPObjectPersistentDataPort::isMainObject() const
{
    const int i = field("MAIN_OBJ");
    return i >= 0 && readInteger(i) != 0;
}

// The value -1 is also OGR's id for a feature that has not been given one, so it does not prove
// that the feature is absent.
long SHPObjectPersistentDataPort::getFeatureId() const { return m_feature ? long(m_feature->GetFID()) : -1; }

bool SHPObjectPersistentDataPort::hasHeightProfile() const
{
    // A profile needs a stretch between at least two points, so a single point has none whatever
    // H_PROFILE says. Without that field longer geometries do have one.
    if (!m_geometryPort || m_geometryPort->getNumPoints() < 2)
        return false;
    const int i = field("H_PROFILE");
    return i < 0 ? true : readInteger(i) != 0;
}

bool SHPObjectPersistentDataPort::isActive() const
{
    const int i = field("ACTIVE");
    return i < 0 ? true : readInteger(i) != 0;
}

std::string SHPObjectPersistentDataPort::getLink() const
{
    const int i = field("LINK");
    return i < 0 ? std::string() : storedToUtf8(readString(i));
}

double SHPObjectPersistentDataPort::getIconHeight() const
{
    const int i = field("ICON_HOEHE");
    return i < 0 ? 100.0 : readDouble(i);
}

double SHPObjectPersistentDataPort::getTextScale() const
{
    const int i = field("TXT_SCALE");
    return i < 0 ? 1.0 : readDouble(i);
}

// The order is FONT_SIZE, then SIZE, then 21. In a file without FONT_SIZE, setSize(30) therefore
// also makes this return 30.
float SHPObjectPersistentDataPort::getFontSize() const
{
    int i = field("FONT_SIZE");
    if (i < 0)
        i = field("SIZE");
    return i < 0 ? 21.0f : float(readDouble(i));
}

bool SHPObjectPersistentDataPort::hasTooltip() const
{
    const int i = field("TOOL_TIP");
    return i < 0 ? SHPObjectDefaultDataPort::hasTooltip() : readInteger(i) > 0;
}

int SHPObjectPersistentDataPort::getTooltipSize() const
{
    const int i = field("TIP_SIZE");
    return i < 0 ? 12 : readInteger(i);
}

float SHPObjectPersistentDataPort::getFlyToDistance() const
{
    // The settings may name a field that holds the distance per object. That name is used as it
    // stands, without the field mapping, and the global distance applies when no field is named,
    // the feature is absent or the file lacks the field.
    std::string name;
    if (!settings::flyToDistanceField(name) || !m_feature)
        return settings::flyToDistance();
    const int i = m_feature->GetFieldIndex(name.c_str());
    return i < 0 ? settings::flyToDistance() : float(readDouble(i));
}

// Only an absent field falls back to the name; a field that exists but is empty gives an empty
// tooltip. The argument is ignored.
std::wstring SHPObjectPersistentDataPort::getTooltipText(int) const
{
    const int i = field("TIP_TXT");
    return i < 0 ? getName() : decode(readString(i));
}

int SHPObjectPersistentDataPort::getSpecialRenderMode() const
{
    const int i = field("SPRM");
    if (i < 0)
        return 0;
    const OGRFieldDefn* definition = m_feature->GetFieldDefnRef(i);
    if (definition && definition->GetType() == OFTString) {
        // A text field: empty is no mode, a whole number is that mode, and
        // any other text is a mode of its own (-1) that the line refuses.
        const std::string text = readString(i);
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            return 0;
        char* end = nullptr;
        // strtol sets errno on overflow but does not reset it on success, so an older error would
        // otherwise be taken for a failure of this call.
        errno = 0;
        const long mode = std::strtol(text.c_str() + first, &end, 10);
        // Trailing blanks are allowed, so " 3 " gives 3. When no digits were read, end still
        // points at the first non-blank character, so this loop does not move it and the
        // comparison below detects the case.
        while (end && (*end == ' ' || *end == '\t'))
            ++end;
        // Rejects overflow, trailing text and text without digits: "3a", "2.5" and "abc" all give
        // -1. The INT limits matter where long is wider than int, since strtol then accepts
        // numbers that the cast would change.
        if (errno != 0 || !end || *end != '\0' || end == text.c_str() + first || mode < INT_MIN || mode > INT_MAX)
            return -1;
        return int(mode);
    }
    return readInteger(i);
}

int SHPObjectPersistentDataPort::getMiId() const
{
    const int i = field("MI_ID");
    return i < 0 ? -1 : readInteger(i);
}

float SHPObjectPersistentDataPort::getIconPosition() const
{
    const int i = field("ICON_POS");
    return i < 0 ? 0.5f : float(readDouble(i));
}

int SHPObjectPersistentDataPort::getCategoryGroupLevel() const
{
    const int i = field("CAT_GR_L");
    return i < 0 ? 0 : readInteger(i);
}

// A missing PAT or HIG_PAT falls back to SEL_PAT. A field that exists but is empty is returned as
// it is, and a state other than 0, 1 or 2 has no pattern.
std::string SHPObjectPersistentDataPort::getPattern(int state) const
{
    const char* name = state == 0 ? "PAT" : state == 1 ? "SEL_PAT" : state == 2 ? "HIG_PAT" : nullptr;
    if (!name)
        return std::string();
    int i = field(name);
    if (i < 0)
        i = field("SEL_PAT");
    return i < 0 ? std::string() : readString(i);
}

float SHPObjectPersistentDataPort::getPatternDistance() const
{
    const int i = field("PAT_DIST");
    return i < 0 ? 100.0f : float(readDouble(i));
}

} // namespace shp
