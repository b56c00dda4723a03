/*
 * Draws the icons, pole lines, labels and hover pictures of map objects. updateFromDataPort copies
 * changed values from an object's data port into members; collect then tests the distance and
 * records the depth that later scales the icon, and updateAlpha sets the fade. An icon is drawn
 * either directly by renderTextFast or as pieces that addToBatch gives to a label batch, which
 * leaves hovered and selected icons to the direct way. Both ways place labels with fitLabel and
 * hide them with pinSeen, which rely on setLabelView and beginLabels having been called for the
 * pass.
 */
#include "shapelib/SHPIcon.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/AbstractText.h"
#include "foundation/PerformanceCounter.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLFontResource.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace shp {

namespace {

// The view of the current label pass (SHPIcon::setLabelView).
struct LabelView {
    bool set = false;
    double projection[16] = {};
    int viewport[4] = {};
    // The area labels are kept in (the viewport, or the whole picture of
    // which the viewport is a tile).
    int fit[4] = {};
    // Grows whenever the projection or viewport change.
    std::uint64_t serial = 1;
};
LabelView g_labelView;

// A label's box in its font units around the point it is drawn at: x to
// the right, y downwards (as the font renderer lays out a 3-D label).
struct LabelBox {
    double left, right, top, bottom;
};

// Keeps a label drawn at the eye-space point with the offset (font units,
// unit eye units each) inside the label view: a label beside its image
// (mayMirror) that would leave the view on the right goes to the image's
// left side when it fits there; what still sticks out is moved inside.
// A label wholly outside the view stays there: it is moved by less than
// its own size and so stays beside its pin.
void fitLabel(const float eye[3], double unit, const LabelBox& box, bool mayMirror, int& offsetX, int& offsetY)
{
    if (!g_labelView.set)
        return;
    // The matrix is stored by columns as OpenGL keeps it, so the row for clip x is made of
    // elements 0, 4, 8 and 12.
    const double* p = g_labelView.projection;
    const int* v = g_labelView.viewport;
    const double cx = p[0] * eye[0] + p[4] * eye[1] + p[8] * eye[2] + p[12];
    const double cy = p[1] * eye[0] + p[5] * eye[1] + p[9] * eye[2] + p[13];
    const double cw = p[3] * eye[0] + p[7] * eye[1] + p[11] * eye[2] + p[15];
    // A point at or behind the eye has no usable window position. The comparison is negated so
    // that a value that is not a number returns here too.
    if (!(cw > 1e-9))
        return;
    // The point in window pixels (y up) and the pixels of one font unit.
    const double px = v[0] + (cx / cw + 1.0) * 0.5 * v[2];
    const double py = v[1] + (cy / cw + 1.0) * 0.5 * v[3];
    // For example, a unit of 0.1, p[0] of 1.5, a viewport 1000 pixels wide and cw of 50 give 0.1 *
    // 1.5 * 0.5 * 1000 / 50 = 1.5 pixels per font unit.
    const double kx = unit * p[0] * 0.5 * v[2] / cw;
    const double ky = unit * p[5] * 0.5 * v[3] / cw;
    if (!std::isfinite(px) || !std::isfinite(py) || !(kx > 1e-9) || !(ky > 1e-9) || !std::isfinite(kx)
        || !std::isfinite(ky))
        return;
    const int* f = g_labelView.fit;
    const double minX = f[0], maxX = double(f[0]) + f[2], minY = f[1], maxY = double(f[1]) + f[3];
    const auto leftOf = [&](int ox) { return px + kx * (ox + box.left); };
    const auto rightOf = [&](int ox) { return px + kx * (ox + box.right); };
    if (rightOf(offsetX) <= minX || leftOf(offsetX) >= maxX || py - ky * (offsetY + box.bottom) >= maxY
        || py - ky * (offsetY + box.top) <= minY)
        return;
    // Negating the offset mirrors the label because its box is symmetric about the drawing point:
    // with a half width of 50, the offset 70 spans 20 to 120 and the offset -70 spans -120 to -20.
    if (mayMirror && rightOf(offsetX) > maxX && leftOf(-offsetX) >= minX)
        offsetX = -offsetX;
    // Pixels to move by: the box wider than the view keeps its start.
    double dx = 0.0;
    const double left = leftOf(offsetX), right = rightOf(offsetX);
    if (left < minX || right - left > maxX - minX)
        dx = minX - left;
    else if (right > maxX)
        dx = maxX - right;
    // Rounded away from zero to whole font units, so that the edge ends on or inside the border:
    // 10 pixels at 3 pixels per unit become 4 units.
    if (dx > 0.0)
        offsetX += int(std::ceil(dx / kx));
    else if (dx < 0.0)
        offsetX += int(std::floor(dx / kx));
    // Window y grows upwards, font units downwards.
    const double top = py - ky * (offsetY + box.top), bottom = py - ky * (offsetY + box.bottom);
    // A box taller than the area is aligned by its upper edge and sticks out below, as a box that
    // is too wide sticks out on the right.
    double dy = 0.0;
    if (top > maxY || top - bottom > maxY - minY)
        dy = maxY - top;
    else if (bottom < minY)
        dy = minY - bottom;
    // Moving up in the window means a smaller offset, hence the subtraction.
    if (dy > 0.0)
        offsetY -= int(std::ceil(dy / ky));
    else if (dy < 0.0)
        offsetY -= int(std::floor(dy / ky));
}


// Whether a label's pin stands in front of the scene: the eye-space point
// (the pin's middle) against the depth the scene left at its pixel. The
// label's text is then drawn whole over whatever else lies in its
// rectangle (the terrain around a station in a valley rises into it); a
// pin hidden behind the terrain hides its text. Without a label view (or a
// depth to read) every pin counts as seen.
//
// The depth is read under each pin as the labels ask, one pixel at a time;
// once the pixels read in a pass have cost about half as much as reading
// the view's depth whole would (a view crowded with labels: within the
// pass a single pixel costs the software GL about as much as a thousand
// pixels of a whole read), the rest of the pass reads it whole once. A few
// labels in a large view thus read a few pixels instead of a million, and
// a crowded view pays at most about one and a half whole reads.
// beginLabels starts each pass afresh.
struct SceneDepth {
    bool whole = false;
    // Counts the single-pixel reads of the current pass. beginLabels resets only this and whole;
    // the buffer keeps its old values until the next whole read refills it, so it may be used only
    // while whole is true.
    std::size_t singles = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<float> depth;
};
SceneDepth g_sceneDepth;
// A view of 1920 x 1080 has 2073600 pixels, so 2073600 / 2048 = 1012 pins are read singly before
// the view is read whole.
constexpr std::size_t kPixelsPerSingleRead = 2048;

// Reads width x height depth values at window (x, y) into out, with the
// pixel pack state of a plain read into client memory.
void readDepth(int x, int y, int width, int height, float* out)
{
    // With a pixel pack buffer bound, glReadPixels would take out as an offset into that buffer,
    // so it is unbound for the read and bound again afterwards.
    GLint pack = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    if (pack)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // A float takes four bytes, so this alignment adds no padding and the rows follow each other
    // without gaps, as the index computed in pinSeen expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, out);
    glPopClientAttrib();
    if (pack)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack));
}

// Projects the point to a window pixel, fetches the scene's depth there and compares the two
// distances along the view axis. Where no answer can be had (a point behind the eye, a pixel
// outside the viewport, an unusable depth) the pin counts as seen, so a text is hidden only when
// the depth buffer shows something nearer.
bool pinSeen(const float eye[3])
{
    if (!g_labelView.set)
        return true;
    const double* p = g_labelView.projection;
    const int* v = g_labelView.viewport;
    const double cx = p[0] * eye[0] + p[4] * eye[1] + p[8] * eye[2] + p[12];
    const double cy = p[1] * eye[0] + p[5] * eye[1] + p[9] * eye[2] + p[13];
    const double cw = p[3] * eye[0] + p[7] * eye[1] + p[11] * eye[2] + p[15];
    // p[11] is 0 in an orthographic projection, for which the conversion from depth to distance
    // below does not hold.
    if (!(cw > 1e-9) || p[11] == 0.0)
        return true;
    const double px = v[0] + (cx / cw + 1.0) * 0.5 * v[2];
    const double py = v[1] + (cy / cw + 1.0) * 0.5 * v[3];
    if (!std::isfinite(px) || !std::isfinite(py))
        return true;
    const double wx = std::floor(px), wy = std::floor(py);
    if (wx < v[0] || wy < v[1] || wx >= double(v[0]) + v[2] || wy >= double(v[1]) + v[3])
        return true;
    SceneDepth& scene = g_sceneDepth;
    const std::size_t area = std::size_t(std::max(0, v[2])) * std::size_t(std::max(0, v[3]));
    // Starts as the far value, like the buffer for the whole read, so that a pixel the read leaves
    // untouched counts as empty and the pin as seen.
    float stored = 1.0f;
    // In a viewport of fewer than 2048 pixels the quotient is 0, so the first pin already causes
    // the whole read.
    if (!scene.whole && scene.singles < area / kPixelsPerSingleRead) {
        ++scene.singles;
        readDepth(int(wx), int(wy), 1, 1, &stored);
    } else {
        if (!scene.whole) {
            scene.whole = true;
            scene.x = v[0];
            scene.y = v[1];
            scene.width = std::max(0, v[2]);
            scene.height = std::max(0, v[3]);
            scene.depth.assign(area, 1.0f);
            if (!scene.depth.empty())
                readDepth(scene.x, scene.y, scene.width, scene.height, scene.depth.data());
        }
        const int ix = int(wx) - scene.x, iy = int(wy) - scene.y;
        if (ix < 0 || iy < 0 || ix >= scene.width || iy >= scene.height)
            return true;
        stored = scene.depth[std::size_t(iy) * std::size_t(scene.width) + std::size_t(ix)];
    }
    if (stored >= 1.0f)
        return true; // nothing drawn there: the sky
    // Both as distances along the view axis: z_ndc = (p10 z + p14) / -z.
    const double ndc = 2.0 * stored - 1.0;
    // With a near plane of 1 and a far plane of 1001, p[10] is -1.002 and p[14] is -2.002; a
    // stored depth of 0.75 gives ndc 0.5 and a distance of -2.002 / -0.502, about 3.99.
    const double sceneDistance = p[14] / (ndc + p[10]);
    // Eye space looks along negative z, hence the sign. With the tolerance below, a scene distance
    // of 100 lets pins up to 100 * 1.01 + 1 = 102 count as seen.
    const double pinDistance = -double(eye[2]);
    if (!std::isfinite(sceneDistance) || !(sceneDistance > 0.0))
        return true;
    // A pin as far as the ground under it, within the depth's precision.
    return pinDistance <= sceneDistance * 1.01 + 1.0;
}

// The label pop-up's font: a screen font of FONT_SIZE pixels within
// kPopupFontMin to kPopupFontMax (FONT_SIZE gives the label's size in the
// scene, often in metres; the pop-up is a box on the screen). With a card
// (the hover image) the pop-up stands inside it, kPopupCardMargin from its
// lower edge, in a size whose text fits the card.
constexpr int kPopupFontMin = 7;
constexpr int kPopupFontMax = 16;
constexpr int kPopupCardMargin = 8;

// Selects the pop-up's font for the text within the room (pixels; 0: any).
void selectPopupFont(OpenGLFontEngine& engine, const std::string& family, unsigned style, float fontSize,
    const std::wstring& text, int room)
{
    // A size that is not finite takes the upper limit, because lround has no defined result for
    // it.
    const float wanted = std::isfinite(fontSize) ? fontSize : float(kPopupFontMax);
    unsigned size = unsigned(std::clamp(std::lround(wanted), long(kPopupFontMin), long(kPopupFontMax)));
    engine.selectFont(family, size, style);
    // Shrinks the font pixel by pixel until the text and its 8 pixels of padding fit. It stops at
    // the smallest size even if the text is still too wide; labelTextExtent then limits the box to
    // the room.
    while (room > 0 && size > unsigned(kPopupFontMin) && engine.textWidth(StdWStringText(text)) + 8 > room) {
        --size;
        engine.selectFont(family, size, style);
    }
}


perf::TimingPerformanceCounter* textTimer()
{
    static perf::TimingPerformanceCounter* counter
        = perf::getTimingCounter("Shapefile/render text time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
    return counter;
}

// Unit vector of the render-coordinate point plus the scene origin; the
// zero vector for one shorter than float epsilon.
void upOf(const float p[3], float out[3])
{
    // Points are kept relative to the scene origin. Only with the origin added does the direction
    // from the coordinate centre serve as the local up direction.
    const Vector3d origin = SHPShapefileRenderer::sceneOrigin();
    const double x = p[0] + origin.x, y = p[1] + origin.y, z = p[2] + origin.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length < 1.1920929e-7) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    out[0] = float(x / length);
    out[1] = float(y / length);
    out[2] = float(z / length);
}

std::wstring widen(const std::string& text)
{
    std::wstring out;
    std::mbstate_t state {};
    const char* in = text.data();
    const char* end = in + text.size();
    while (in < end) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, in, std::size_t(end - in), &state);
        // A result of 0 stands for a null byte, -1 for an invalid sequence and -2 for one cut off
        // by the end of the text. In each case exactly one byte is consumed, so the loop moves on
        // for every input, and the state is cleared because it is not usable after an error.
        if (n == 0 || n == std::size_t(-1) || n == std::size_t(-2)) {
            // Not valid in the locale's encoding: take the byte as Latin-1.
            out.push_back(wchar_t(static_cast<unsigned char>(*in)));
            ++in;
            state = std::mbstate_t {};
            continue;
        }
        out.push_back(c);
        in += n;
    }
    return out;
}

OpenGLFontEngine* fonts()
{
    // Null while the font engine is not initialised, so the result has to be checked.
    // renderTextFast then still draws images and pole lines, and addToBatch declines the icon.
    return FontEngine::isInitialized() ? FontEngine::instance() : nullptr;
}

// Versions of laid-out text and of batch inputs, never repeated in a run
// (so that an icon made where a deleted one stood is not taken for it).
std::uint64_t nextBatchVersion()
{
    // The first version handed out is 1, which leaves 0 free to mean that the batch inputs hold no
    // text.
    static std::uint64_t next = 0;
    return ++next;
}

} // namespace

SHPIconSettings& iconSettings()
{
    static SHPIconSettings settings;
    return settings;
}

// Finds the German style words anywhere in the text, removes them and takes the trimmed rest, in
// lower case, as the family. "Arial Fett Kursiv" gives "arial" with style 4 ^ 2 = 6, and "Arial
// Kursiv" gives "arial" with style 1 ^ 2 = 3. A text of style words alone leaves the family empty.
void parseFontSpec(const std::string& spec, std::string& family, unsigned& style)
{
    std::string text = spec;
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // for which its behaviour is undefined.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    style = 1;
    auto take = [&text](const char* word) {
        const std::size_t at = text.find(word);
        if (at == std::string::npos)
            return false;
        text.erase(at, std::char_traits<char>::length(word));
        return true;
    };
    if (take("fett"))
        style = 4;
    if (take("kursiv"))
        style ^= 2;
    if (take("unterstrichen"))
        style ^= 0x10;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    family = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// ---- alpha state ----

SHPDistanceBasedAlphaState::SHPDistanceBasedAlphaState(const SHPObjectDataPort* port)
    : m_port(port)
{
}

// Asks the port for the two limits only after its appearance counter has moved, and at each call
// while the counter is 0; otherwise the kept values serve. The port must not be null here, which
// both callers check first.
void SHPDistanceBasedAlphaState::distances(double& farDistance, double& nearDistance) const
{
    const std::uint32_t change = m_port->getChangeCounter(1);
    if (change != m_seenChange || change == 0) {
        m_far = m_port->getViewDistance();
        m_near = m_port->getFadeOutDistance();
        m_seenChange = change;
    }
    farDistance = m_far;
    nearDistance = m_near;
}

// Fades in behind the near limit and out before the far one; outside them alpha is 0, and a
// negative limit means fully opaque. With limits of 100 and 1100 and slopes of 4, a distance of
// 200 gives 100 / 1000 * 4 = 0.4, and between 350 and 850 alpha is 1. The frame time plays no
// part.
void SHPDistanceBasedAlphaState::update(float, double squaredDistance)
{
    if (!m_port) {
        m_alpha = 1.0f;
        return;
    }
    double farDistance, nearDistance;
    distances(farDistance, nearDistance);
    if (farDistance < 0.0 || nearDistance < 0.0) {
        m_alpha = 1.0f;
        return;
    }
    // Negated as a whole, so that a distance that is not a number also ends with alpha 0.
    if (!(squaredDistance < farDistance * farDistance && squaredDistance > nearDistance * nearDistance)) {
        m_alpha = 0.0f;
        return;
    }
    const float d = std::sqrt(float(squaredDistance));
    const float fromNear = std::fabs(d - float(nearDistance));
    const float toFar = std::fabs(float(farDistance) - d);
    const float band = float(farDistance - nearDistance);
    const SHPShapefile* file = m_port->getShapefile();
    const float nearSlope = file ? file->fadeSlopeNear() : 4.0f;
    const float farSlope = file ? file->fadeSlope() : 4.0f;
    const float alpha = fromNear <= toFar ? fromNear / band * nearSlope : toFar / band * farSlope;
    m_alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
}

// Applies the same strict limits and the same exception for negative ones as update, so that the
// two agree on where an icon shows. It leaves the current alpha alone.
bool SHPDistanceBasedAlphaState::isVisible(double squaredDistance) const
{
    if (!m_port)
        return true;
    double farDistance, nearDistance;
    distances(farDistance, nearDistance);
    if (farDistance < 0.0 || nearDistance < 0.0)
        return true;
    return nearDistance * nearDistance < squaredDistance && squaredDistance < farDistance * farDistance;
}

// ---- icon ----

SHPIcon::SHPIcon(SHPObject* object)
    : m_object(object)
    , m_alphaState(std::make_unique<SHPDistanceBasedAlphaState>(object ? object->dataPort() : nullptr))
{
}

SHPIcon::~SHPIcon() = default;

// Clearing the seen counters makes the next updateFromDataPort read the new object's values, and
// clearing m_stillValid keeps addToBatch from reusing the pieces of the previous object. The alpha
// state holds the old object's port and therefore has to be made anew.
void SHPIcon::setObject(SHPObject* object)
{
    m_object = object;
    m_seenGeometryChange = 0;
    m_seenAppearanceChange = 0;
    m_stillValid = false;
    m_flag = false;
    m_alphaState = std::make_unique<SHPDistanceBasedAlphaState>(object ? object->dataPort() : nullptr);
}

// Copies only what the port's counters report as changed: counter 0 stands for the position,
// counter 1 for the appearance. Until the shapefile has a renderer nothing is taken over, and the
// seen counters stay as they are, so the changes are picked up by a later call.
void SHPIcon::updateFromDataPort()
{
    SHPObjectDataPort* port = m_object ? m_object->dataPort() : nullptr;
    if (!port)
        return;
    const std::uint32_t a = port->getChangeCounter(1);
    const std::uint32_t g = port->getChangeCounter(0);
    SHPShapefile* file = m_object->shapefile();
    SHPShapefileRenderer* renderer = file ? file->getRenderer() : nullptr;
    if (!renderer)
        return;
    // The seen counter is advanced only inside this branch, so a position that arrives before the
    // renderer has a reference frame is not lost but converted once there is one.
    if (g > m_seenGeometryChange && renderer->hasReferenceFrame()) {
        Vector3f p;
        if (const SHPObjectGeometryPort* geometry = port->getGeometryPort())
            geometry->getRepresentativePosition(p);
        m_fileAnchor[0] = p.x;
        m_fileAnchor[1] = p.y;
        m_fileAnchor[2] = p.z;
        // The position is kept twice: m_fileAnchor in the file's own coordinates, and m_anchor in
        // scene coordinates relative to the scene origin, which markerWorldPosition adds back.
        const Vector3d geodetic = file->toWGS84(Vector3d(p.x, p.y, p.z));
        const Vector3d scene = renderer->geodeticToScene(geodetic.x, geodetic.y, geodetic.z, true);
        m_anchor[0] = float(scene.x);
        m_anchor[1] = float(scene.y);
        m_anchor[2] = float(scene.z);
        m_seenGeometryChange = g;
    }
    if (a > m_seenAppearanceChange) {
        m_name = port->getName();
        m_font = port->getFont();
        // The font text is taken apart and the label widened here, once per change, so that
        // renderTextFast and addToBatch need not do it in every frame.
        parseFontSpec(m_font, m_fontFamily, m_fontStyle);
        m_fontSize = port->getFontSize();
        m_size = port->getSize();
        m_poleLine = port->isPoleLineVisible();
        m_iconLabel = port->getIconLabel();
        m_iconLabelWide = widen(m_iconLabel);
        m_iconImage = port->getIcon();
        m_iconHeight = float(port->getIconHeight());
        m_hoverImage = port->getHoverImage();
        m_selectionImage = port->getSelectionIcon();
        m_textScale = port->getTextScale();
        m_selectionScale = port->getSelectionScaleFactor();
        m_labelAlignment = port->getLabelAlignment();
        m_seenAppearanceChange = a;
    }
}

// Moves the point along the local up direction from upOf, not along an axis of the scene. A
// negative height moves it down.
void SHPIcon::topPoint(const float p[3], float height, float out[3]) const
{
    float up[3];
    upOf(p, up);
    for (int i = 0; i < 3; ++i)
        out[i] = p[i] + up[i] * height;
}

// When the projection fails, out stays untouched, so the result must be checked before out is
// read.
bool SHPIcon::transform(const float modelView[16], const float p[3], float out[3]) const
{
    Vector3f eye;
    if (!transformPointProjective(modelView, Vector3f(p[0], p[1], p[2]), eye))
        return false;
    out[0] = eye.x;
    out[1] = eye.y;
    out[2] = eye.z;
    return true;
}

// Refreshes the icon from its data port and adds it to the list if it is switched on, has a name,
// image or label and lies between the object's distances. It has to run before drawing, which uses
// the values and the depth stored here.
bool SHPIcon::collect(const float modelView[16], SHPIconRenderList& list)
{
    updateFromDataPort();
    if ((m_name.empty() && m_iconImage.empty() && m_iconLabel.empty()) || !m_visible)
        return false;
    float top[3], eyeP[3], eyeTop[3];
    topPoint(m_anchor, m_size + m_iconHeight, top);
    if (!transform(modelView, m_anchor, eyeP) || !transform(modelView, top, eyeTop))
        return false;
    const double d2 = double(eyeP[0]) * eyeP[0] + double(eyeP[1]) * eyeP[1] + double(eyeP[2]) * eyeP[2];
    const double fade = m_object ? m_object->fadeDistance() : 0.0;
    const double view = m_object ? m_object->viewDistance() : 0.0;
    // Distances are compared as squares, and the limits themselves count as inside. Without an
    // object both limits are 0, so practically no such icon is collected.
    if (!(fade * fade <= d2 && d2 <= view * view))
        return false;
    // In front of the viewer eye z is negative, so the larger value belongs to the nearer end:
    // -300 at the anchor and -290 at the top give -290. iconSize, labelScale and addToBatch negate
    // it to get the distance for the icon scale.
    m_depth = std::max(double(eyeP[2]), double(eyeTop[2]));
    list.add(this);
    return true;
}

// Works on the anchor as it stands, without asking the data port, so collect or isWithinDistances
// should have refreshed it before. The result tells whether the fade is still moving.
bool SHPIcon::updateAlpha(const float modelView[16], float frameTime)
{
    float eye[3];
    if (!transform(modelView, m_anchor, eye))
        return false;
    const double d2 = double(eye[0]) * eye[0] + double(eye[1]) * eye[1] + double(eye[2]) * eye[2];
    m_alphaState->update(frameTime, d2);
    return m_alphaState->isAnimating();
}

// Unlike collect, this asks the alpha state, whose limits are strict and for which a negative
// limit means no limit.
bool SHPIcon::isWithinDistances(const float modelView[16])
{
    updateFromDataPort();
    float eye[3];
    if (!transform(modelView, m_anchor, eye))
        return false;
    const double d2 = double(eye[0]) * eye[0] + double(eye[1]) * eye[1] + double(eye[2]) * eye[2];
    return m_alphaState->isVisible(d2);
}

// In state 1 the selection image comes first, with the ordinary image as fallback; in states other
// than 0 and 1 there is no image. rect is written only together with a returned image, so the
// defaults that renderTextFast and addToBatch put into it survive a null result.
TextureMapImage* SHPIcon::getIconImage(float rect[4]) const
{
    const std::uint32_t state = m_object ? m_object->getSelectionState() : 0;
    SHPIconFactory& factory = SHPIconFactory::instance(false);
    float found[4];
    if (state == 1 && !m_selectionImage.empty()) {
        if (TextureMapImage* image = factory.getImage(m_selectionImage, found, false)) {
            std::copy(found, found + 4, rect);
            return image;
        }
    }
    if ((state == 0 || state == 1) && !m_iconImage.empty()) {
        if (TextureMapImage* image = factory.getImage(m_iconImage, found, true)) {
            std::copy(found, found + 4, rect);
            return image;
        }
    }
    return nullptr;
}

// While the factory has no picture under the hover name, the configured waiting picture takes its
// place, so a result that is not null need not be the object's own picture. rect goes straight to
// the factory and counts only when an image is returned.
TextureMapImage* SHPIcon::getHoverPopup(float rect[4]) const
{
    if (m_hoverImage.empty())
        return nullptr;
    SHPIconFactory& factory = SHPIconFactory::instance(false);
    TextureMapImage* image = factory.getImage(m_hoverImage, rect, false);
    if (!image)
        image = factory.getImage(settings::waitHoverImage(), rect, false);
    return image;
}

bool SHPIcon::hasHoverImage() const
{
    float rect[4];
    return getHoverPopup(rect) != nullptr;
}

// Leaves image and rect alone when it returns false. renderTextFast relies on this: its picture
// pointer then stays null, and iconSize enlarges the icon instead.
bool SHPIcon::getHoverPopupIfHovered(TextureMapImage*& image, float rect[4]) const
{
    if (!m_object || !m_object->isHovered())
        return false;
    float found[4];
    TextureMapImage* popup = getHoverPopup(found);
    if (!popup)
        return false;
    image = popup;
    std::copy(found, found + 4, rect);
    return true;
}

// rect holds the texture coordinates of the picture within its texture, so the width is a share of
// the texture's: from 0.25 to 0.75 of 512 pixels is 256.
int SHPIcon::hoverImageWidth() const
{
    float rect[4];
    TextureMapImage* image = getHoverPopup(rect);
    return image ? int((rect[2] - rect[0]) * float(image->getWidth())) : 0;
}

int SHPIcon::hoverImageHeight() const
{
    float rect[4];
    TextureMapImage* image = getHoverPopup(rect);
    return image ? int((rect[3] - rect[1]) * float(image->getHeight())) : 0;
}

// The picture is centred on x and stands on y. One of 256 x 128 at (500, 300) with a scale of 1
// has its lower left corner at (500 - 128, 300) = (372, 300).
void SHPIcon::hoverRect(double x, double y, float out[4]) const
{
    const float w = float(hoverImageWidth()) * m_hoverScale;
    const float h = float(hoverImageHeight()) * m_hoverScale;
    out[0] = float(x) - w / 2.0f;
    out[1] = float(y);
    out[2] = w;
    out[3] = h;
}

// Draws the hover picture upright on the screen at window position (x, y), over whatever the depth
// buffer holds. The position and the hover flag are kept because renderLabelPopup uses them in the
// same frame to put the name on this card.
void SHPIcon::renderHover(double x, double y)
{
    TextureMapImage* image = nullptr;
    float texRect[4];
    if (!getHoverPopupIfHovered(image, texRect))
        return;
    m_hoverX = float(x);
    m_hoverY = float(y);
    m_lastDraw.hover = true;
    // While picking, texturing, blending and colour are left out, so the whole rectangle answers
    // to the mouse, including places where the picture is transparent.
    const bool picking = pickIsActive();
    glDepthFunc(GL_ALWAYS);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The projection spans the viewport in window coordinates, so that one unit is one pixel and x
    // and y can be used as gluProject returned them.
    glOrtho(viewport[0], viewport[0] + viewport[2], viewport[1], viewport[1] + viewport[3], 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Seen from z = 15, the rectangle at z = 0 lies 15 units away and thus between the clipping
    // planes at 1 and 100.
    gluLookAt(0, 0, 15, 0, 0, -1, 0, 1, 0);
    // The picture is drawn through texture unit 1, for which drawTexturedRect gives the
    // coordinates. Unit 0 is switched off so that its texture does not mix in.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    if (!picking)
        glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!picking) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
    }
    float area[4];
    hoverRect(x, y, area);
    // Whole pixels keep the picture aligned to the pixel grid. renderLabelPopup rounds in the same
    // way, so both arrive at the same card.
    area[0] = std::floor(area[0]);
    area[1] = std::floor(area[1]);
    drawTexturedRect(image, area, texRect);
    if (!picking) {
        glEnable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE1);
    }
    // The former state is not restored: drawing that follows finds GL_LEQUAL, texture unit 1
    // active, and lighting, fog and culling off.
    glDepthFunc(GL_LEQUAL);
    glPopMatrix();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Projects with the matrices OpenGL holds at the moment, so the scene's own matrices must be
// current. They are queried only for a hovered icon, as the others return first.
void SHPIcon::renderHoverAt(const float p[3])
{
    if (!m_object || !m_object->isHovered())
        return;
    GLdouble modelView[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble wx = 0, wy = 0, wz = 0;
    if (gluProject(p[0], p[1], p[2], modelView, projection, viewport, &wx, &wy, &wz) != GL_TRUE)
        return;
    renderHover(wx, wy);
}

// Gives 0 x 0 without a label text or font engine. It also leaves the chosen pop-up font selected
// in the engine, and renderLabelPopup depends on that when it draws the text right afterwards.
void SHPIcon::labelTextExtent(int& width, int& height)
{
    width = height = 0;
    OpenGLFontEngine* engine = fonts();
    if (m_iconLabel.empty() || !engine)
        return;
    std::string family;
    unsigned style = 1;
    parseFontSpec(m_font, family, style);
    const std::wstring text = widen(m_iconLabel);
    // With a card (the hover image) the name stands inside it.
    const float cardWidth = float(hoverImageWidth()) * m_hoverScale;
    // A card 200 pixels wide leaves 200 - 2 * 8 = 184 pixels for the name. A room of 0 means that
    // the text is not limited.
    const int room = hasHoverImage() ? int(cardWidth) - 2 * kPopupCardMargin : 0;
    selectPopupFont(*engine, family, style, m_fontSize, text, room);
    width = engine->textWidth(StdWStringText(text)) + 8;
    height = engine->ascenderPlusDescender() + 6;
    if (room > 0)
        width = std::min(width, room);
    m_labelRect[2] = float(width);
    m_labelRect[3] = float(height);
}

// Draws the name in a box in front of the scene, on the hover card if one was drawn in this frame,
// otherwise at the hover position plus m_popupOffset. It has to follow renderHoverAt, which sets
// the flag and position of the card.
void SHPIcon::renderLabelPopup()
{
    if (!m_object || !m_object->isHovered() || m_iconLabel.empty() || m_object->hoverX() < 0)
        return;
    OpenGLFontEngine* engine = fonts();
    int width = 0, height = 0;
    labelTextExtent(width, height);
    if (!engine || width <= 0 || height <= 0)
        return;
    float scale = m_popupScale > 0.0f ? m_popupScale : 1.0f;
    float x = float(m_object->hoverX()) + m_popupOffset[0];
    float y = float(m_object->hoverY()) + m_popupOffset[1];
    // The card as drawn this frame (lower left corner, window pixels).
    TextureMapImage* cardImage = nullptr;
    float cardTexRect[4];
    float card[4];
    if (m_lastDraw.hover && getHoverPopupIfHovered(cardImage, cardTexRect)) {
        hoverRect(m_hoverX, m_hoverY, card);
        card[0] = std::floor(card[0]);
        card[1] = std::floor(card[1]);
        // On the card's lower part, centred, at the size that fits it.
        scale = 1.0f;
        // A box 120 pixels wide on a card 200 wide whose left edge is at 372 starts at 372 + 40 =
        // 412.
        x = card[0] + std::floor((card[2] - float(width)) / 2.0f);
        y = card[1] + float(kPopupCardMargin);
    }
    const float w = std::floor(width * scale);
    const float h = std::floor(height * scale);
    setLabelRect(x, y, w, h);
    m_lastDraw.popup = true;

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pop at the end brings back the enable switches, depth function, colour and scissor box.
    // The matrices are not covered and are popped one by one.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT | GL_SCISSOR_BIT);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    RGBA colour(1, 1, 1, 1);
    m_object->getColor(colour);
    // A dark box with a frame in the object's colour.
    glColor4f(0.1f, 0.1f, 0.1f, 0.8f);
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + w, y);
    glVertex2f(x + w, y + h);
    glVertex2f(x, y + h);
    glEnd();
    glColor4f(colour.x, colour.y, colour.z, 1.0f);
    glBegin(GL_LINE_LOOP);
    // Shifting by half a pixel puts the lines on pixel centres, so the frame lies within the
    // outermost pixels of the box.
    glVertex2f(x + 0.5f, y + 0.5f);
    glVertex2f(x + w - 0.5f, y + 0.5f);
    glVertex2f(x + w - 0.5f, y + h - 0.5f);
    glVertex2f(x + 0.5f, y + h - 0.5f);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    // A name longer than the box (the smallest size on a narrow card)
    // stays inside it.
    glEnable(GL_SCISSOR_TEST);
    // glScissor counts from the window's corner while the projection starts at the viewport's, so
    // the viewport's corner is added.
    glScissor(viewport[0] + GLint(x), viewport[1] + GLint(y), GLsizei(w), GLsizei(h));
    engine->setColorRGBA(255, 255, 255, 255);
    engine->setEffectColor(0xff000000u);
    // drawLabel multiplies the scale it is given by the engine's own, which is divided out below
    // so that one font unit covers exactly scale pixels.
    const float labelScale = engine->labelScale() > 0.0f ? engine->labelScale() : 1.0f;
    // Centred in the box, the baseline above the descenders (about a
    // quarter of the line) and the box's 3-pixel margin.
    const float baseline = y + (3.0f + 0.25f * float(height - 6)) * scale;
    // In a box 22 pixels high the line takes 16, so at a scale of 1 the baseline lies 3 + 0.25 *
    // 16 = 7 pixels above the lower edge.
    engine->drawLabel(x + w / 2.0f, baseline, 0.0, widen(m_iconLabel), 0, 0, scale / labelScale);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// m_size is the height and the image's aspect gives the width. Hovering without a hover picture
// and being selected each bring a factor, but hovering wins and the two do not add up. An image of
// 64 x 32 with m_size 10, a distance scale of 1.5 and a factor of 1.2 becomes 36 x 18.
void SHPIcon::iconSize(TextureMap* image, TextureMap* hover, bool applyScale, float& width, float& height) const
{
    width = height = 0.0f;
    if (!image || image->getHeight() == 0)
        return;
    const float aspect = float(image->getWidth()) / float(image->getHeight());
    double s = 1.0;
    if (applyScale && m_object) {
        // The scale by distance comes from the default data port alone; with another kind of port
        // it stays 1. It needs the depth that collect stored.
        if (const auto* port = dynamic_cast<const SHPObjectDefaultDataPort*>(m_object->dataPort()))
            s = port->iconScale(-m_depth);
    }
    double f = 1.0;
    const bool hovered = m_object && m_object->isHovered();
    if (hovered && !hover)
        f = iconSettings().hoverScale;
    else if (m_object && m_object->getSelectionState() == 1)
        f = m_selectionScale;
    width = float(m_size * aspect * s * f);
    height = float(m_size * s * f);
}

// Takes the ordinary image in every selection state, so for an object shown with its selection
// image the proportions are still those of the ordinary one.
void SHPIcon::iconSizeOfIcon(float& width, float& height) const
{
    TextureMapImage* hover = nullptr;
    float rect[4];
    if (m_object && m_object->isHovered())
        hover = getHoverPopup(rect);
    TextureMapImage* image = SHPIconFactory::instance(false).getImage(m_iconImage, rect, true);
    iconSize(image, hover, true, width, height);
}

void SHPIcon::markerWorldPosition(double out[3])
{
    updateFromDataPort();
    const Vector3d origin = SHPShapefileRenderer::sceneOrigin();
    out[0] = m_anchor[0] + origin.x;
    out[1] = m_anchor[1] + origin.y;
    out[2] = m_anchor[2] + origin.z;
}

// The label font is selected at m_fontSize times fontTextureScale, and this factor is divided out
// here so that the drawn size does not depend on it: a size of 20 with a factor of 2 is set in 40
// units, each drawn half as long. The engine's own scale is not included and has to be multiplied
// in by the caller.
float SHPIcon::labelScale(bool applyScale) const
{
    double s = 1.0;
    if (applyScale && m_object) {
        if (const auto* port = dynamic_cast<const SHPObjectDefaultDataPort*>(m_object->dataPort()))
            s = port->iconScale(-m_depth);
    }
    if (m_object && m_object->isHovered())
        s *= m_textScale;
    return float(s / iconSettings().fontTextureScale);
}

// Draws from the given foot up to the point length above it along the local up direction. While
// picking, colour, blending and the final texture switch are left as they are. Otherwise blending
// and texturing are on afterwards, whatever they were before.
void SHPIcon::drawPoleLine(float x, float y, float z, float r, float g, float b, float a, float length) const
{
    const bool picking = pickIsActive();
    glDisable(GL_TEXTURE_2D);
    if (!picking)
        glEnable(GL_BLEND);
    const float p[3] = { x, y, z };
    float end[3];
    topPoint(p, length, end);
    const bool wide = m_object && (m_object->getSelectionState() == 1 || m_object->isHovered());
    glLineWidth(wide ? iconSettings().poleWidth : 1.0f);
    if (SHPObject::greyDrawing()) {
        const RGBA grey = toGrey(RGBA(r, g, b, a), 0.33f, 1.0f);
        r = grey.x;
        g = grey.y;
        b = grey.z;
    }
    if (!picking)
        glColor4f(r, g, b, a);
    glBegin(GL_LINES);
    glVertex3f(end[0], end[1], end[2]);
    glVertex3f(x, y, z);
    glEnd();
    // The width is OpenGL state that later lines would inherit, so it goes back to 1.
    glLineWidth(1.0f);
    if (!picking)
        glEnable(GL_TEXTURE_2D);
}

// area is x, y, width and height, rect is s0, t0, s1 and t1, with t0 at the upper edge. The
// coordinates go to texture unit 1, which both drawing paths make active before they call this.
void SHPIcon::drawTexturedRect(TextureMap* image, const float area[4], const float rect[4])
{
    if (image && !pickIsActive())
        image->bind();
    const float x = area[0], y = area[1], w = area[2], h = area[3];
    const float s0 = rect[0], t0 = rect[1], s1 = rect[2], t1 = rect[3];
    glBegin(GL_TRIANGLES);
    glMultiTexCoord2f(GL_TEXTURE1, s0, t0);
    glVertex2f(x, y + h);
    glMultiTexCoord2f(GL_TEXTURE1, s1, t0);
    glVertex2f(x + w, y + h);
    glMultiTexCoord2f(GL_TEXTURE1, s0, t1);
    glVertex2f(x, y);
    glMultiTexCoord2f(GL_TEXTURE1, s1, t1);
    glVertex2f(x + w, y);
    glMultiTexCoord2f(GL_TEXTURE1, s0, t1);
    glVertex2f(x, y);
    glMultiTexCoord2f(GL_TEXTURE1, s1, t0);
    glVertex2f(x + w, y + h);
    glEnd();
}

void SHPIcon::drawUnitQuad(TextureMap* image, float size, const float rect[4])
{
    const float area[4] = { -size / 2.0f, -size / 2.0f, size, size };
    drawTexturedRect(image, area, rect);
}

// The serial moves on only when a value differs, because addToBatch compares it to decide whether
// the previous frame's pieces still hold; raising it at every call would rebuild each icon in each
// frame. A fit area without positive width and height is replaced by the viewport.
void SHPIcon::setLabelView(const double projection[16], int x, int y, int width, int height, const int* fitArea)
{
    const int viewport[4] = { x, y, width, height };
    const int* fit = fitArea && fitArea[2] > 0 && fitArea[3] > 0 ? fitArea : viewport;
    if (!std::equal(projection, projection + 16, g_labelView.projection)
        || !std::equal(viewport, viewport + 4, g_labelView.viewport) || !std::equal(fit, fit + 4, g_labelView.fit))
        ++g_labelView.serial;
    std::copy(projection, projection + 16, g_labelView.projection);
    std::copy(viewport, viewport + 4, g_labelView.viewport);
    std::copy(fit, fit + 4, g_labelView.fit);
    g_labelView.set = width > 0 && height > 0;
}

void SHPIcon::clearLabelView()
{
    // The serial is left alone, which is why addToBatch keeps the set flag in its key as well.
    g_labelView.set = false;
}

// Opens a label pass that endLabels has to close, as the outline would otherwise stay set in the
// font engine. addToBatch reads the effect chosen here to build the outline copies itself.
void SHPIcon::beginLabels()
{
    // The scene's depth is read anew for this pass.
    g_sceneDepth.whole = false;
    g_sceneDepth.singles = 0;
    glActiveTexture(GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    if (OpenGLFontEngine* engine = fonts()) {
        engine->begin();
        // Outlined in the second colour (black), so that a label reads over
        // snow as well as over forest.
        if (!pickIsActive())
            engine->setEffect(FontRenderer::Outline);
    }
    if (!pickIsActive())
        glEnable(GL_LINE_SMOOTH);
}

void SHPIcon::endLabels()
{
    glDisable(GL_LINE_SMOOTH);
    if (OpenGLFontEngine* engine = fonts()) {
        engine->end();
        engine->setEffect(0);
    }
}

void SHPIcon::render(const float modelView[16], SHPRenderableIcon* placement)
{
    renderTextFast(modelView, placement);
}

// Draws one icon at once, in the order pole, image, label, hover picture and pop-up. placement
// supplies the anchor and layout offset, and null means the icon itself. Two pick names are pushed
// at the start, so each way out has to pop both, or whatever is drawn next would be picked under
// this object.
void SHPIcon::renderTextFast(const float modelView[16], SHPRenderableIcon* placement)
{
    if (!placement)
        placement = this;
    m_lastDraw = DrawRecord();
    const bool picking = pickIsActive();
    SHPShapefile* file = m_object ? m_object->shapefile() : nullptr;
    SHPObject::pushPickName(std::uint32_t(file ? file->fileId() : 0));
    SHPObject::pushPickName(m_object ? m_object->getId() : 0u);
    RGBA colour(1, 1, 1, 1);
    if (m_object)
        m_object->getColor(colour);
    TextureMapImage* hoverImage = nullptr;
    float hoverTex[4] = { 0, 0, 1, 1 };
    // While the hover picture shows, the image and the label are left out and only the pole line
    // remains beside it.
    const bool hovering = getHoverPopupIfHovered(hoverImage, hoverTex);
    float texRect[4] = { 0, 0, 1, 1 };
    TextureMapImage* image = getIconImage(texRect);
    if (m_name.empty() && !image && m_iconLabel.empty()) {
        SHPObject::popPickName();
        SHPObject::popPickName();
        return;
    }
    perf::TimingScope timing(textTimer());
    if (!picking)
        glEnable(GL_BLEND);
    OpenGLFontEngine* engine = fonts();
    const std::string& family = m_fontFamily;
    const unsigned style = m_fontStyle;
    if (engine)
        engine->selectFont(family, unsigned(std::max(1.0f, m_fontSize)), style);
    const float alpha = m_alphaState->alpha();
    const float* p = placement->getAnchor();
    float top[3], eyeTop[3];
    // The image and the label hang at this point, m_iconHeight above the anchor; only the pole
    // reaches down to the anchor itself.
    topPoint(p, m_iconHeight, top);
    if (!transform(modelView, top, eyeTop)) {
        SHPObject::popPickName();
        SHPObject::popPickName();
        return;
    }
    if (!hovering && engine) {
        engine->setColorRGBA((unsigned char)(colour.x * 255.0f), (unsigned char)(colour.y * 255.0f),
            (unsigned char)(colour.z * 255.0f), (unsigned char)(alpha * 255.0f));
        // Only the top byte, the alpha, is set, so the outline is black and fades with the text:
        // an alpha of 0.5 gives 127 and the colour 0x7F000000.
        engine->setEffectColor(std::uint32_t((unsigned char)(alpha * 255.0f)) << 24);
        engine->selectFont(
            family, unsigned(std::max(1.0f, m_fontSize * iconSettings().fontTextureScale)), style);
    }
    std::wstring text;
    int offsetX = 0, offsetY = 0;
    bool beside = false;
    if (image) {
        float scaledW, scaledH, plainW, plainH;
        // Two sizes are needed: the one scaled by distance draws the image and ends the pole, the
        // plain one sets how far the label stands away.
        iconSize(image, hoverImage, true, scaledW, scaledH);
        iconSize(image, hoverImage, false, plainW, plainH);
        if (placement->hasPoleLine()) {
            RGBA c(1, 1, 1, 1);
            if (m_object)
                m_object->getColor(c);
            // The image is centred on the top point, so the pole stops at its lower edge: an icon
            // height of 20 and an image 8 high give 20 - 4 = 16.
            const float length = m_iconHeight - scaledH * 0.5f;
            drawPoleLine(p[0], p[1], p[2], c.x, c.y, c.z, alpha, length);
            m_lastDraw.pole = true;
            m_lastDraw.poleLength = length;
        }
        float layoutX = 0, layoutY = 0;
        placement->getLayoutOffset(layoutX, layoutY);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // eyeTop is already in eye space, so the view matrix is replaced by the identity. The
        // image therefore faces the screen whichever way the scene is turned.
        glLoadIdentity();
        glTranslatef(eyeTop[0], eyeTop[1], eyeTop[2]);
        glTranslatef(layoutX, layoutY, 0.0f);
        glScalef(scaledW, scaledH, 1.0f);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE1);
        if (!picking) {
            glEnable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, alpha);
        }
        if (!hovering) {
            // With icon blending off, blending is suspended for this one quad and switched on
            // again at once, since the label's glyphs need it.
            const bool blendPicture = picking || settings::iconBlending();
            if (!blendPicture)
                glDisable(GL_BLEND);
            drawUnitQuad(image, 1.0f, texRect);
            if (!blendPicture)
                glEnable(GL_BLEND);
            m_lastDraw.image = true;
        }
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        if (!picking)
            glEnable(GL_TEXTURE_2D);
        text = m_iconLabelWide;
        // The offsets are in the label's font units, the image's size in
        // the scene's: one font unit is drawn labelScale times the engine's
        // scale long.
        const float fontUnit = labelScale(!m_iconLabel.empty()) * (engine ? engine->labelScale() : 1.0f);
        const float toFont = fontUnit > 0.0f && std::isfinite(fontUnit) ? 1.0f / fontUnit : 1.0f;
        const int alignment = m_object && m_object->dataPort() ? m_object->dataPort()->getLabelAlignment() : 1;
        if (alignment == 0) {
            // Font units run downwards, so the minus sign lifts the text above the image: a plain
            // height of 10 with font units of 0.25 gives -(1.5 * 10 * 4) = -60.
            offsetY = -int(std::ceil(1.5f * plainH * toFont));
        } else if (alignment == 1) {
            const int w = engine ? engine->textWidth(StdWStringText(text)) : 0;
            const int h = engine ? engine->ascenderPlusDescender() : 0;
            // The offset leads to the middle of the text: an image 10 wide, font units of 0.25 and
            // a text 60 wide give 40 + 30 + 4 = 74, so the text starts 44 units right of the
            // image's centre.
            offsetX = int(std::ceil(plainW * toFont)) + w / 2 + 4;
            offsetY = h / 2;
            beside = true;
        }
    } else {
        text = m_name;
    }
    // The distance scale applies as soon as there is an icon label, even where the name is drawn
    // because no image was found.
    const float scale = labelScale(!m_iconLabel.empty());
    if (!hovering && engine && engine->resource() && !text.empty()) {
        // The label's box as the font renderer lays it out, with the
        // outline's width around it.
        const int width = engine->textWidth(StdWStringText(text));
        const int ascender = engine->resource()->ascender();
        // The effect offset is a share of the font size: 0.0625 at a size of 40 is 2.5, which
        // rounds up to 3 and with the extra unit makes a margin of 4.
        const double margin = std::ceil(engine->effectOffset() * double(engine->resource()->descriptor().size)) + 1.0;
        const LabelBox box { -width / 2.0 - margin, width / 2.0 + margin, -ascender - margin,
            double(engine->ascenderPlusDescender() - ascender) + margin };
        fitLabel(eyeTop, double(scale) * engine->labelScale(), box, beside, offsetX, offsetY);
    }
    if (!hovering) {
        // The text whole over the scene while its pin is seen, none while
        // the pin is hidden.
        if (engine && !text.empty() && (picking || pinSeen(eyeTop))) {
            const bool depthTest = glIsEnabled(GL_DEPTH_TEST);
            // While picking, pinSeen is not asked and the depth test stays as it was, so with the
            // test on, glyphs behind the terrain cannot be picked.
            if (!picking)
                glDisable(GL_DEPTH_TEST);
            engine->drawLabel(eyeTop[0], eyeTop[1], eyeTop[2], text, offsetX, offsetY, scale);
            if (depthTest)
                glEnable(GL_DEPTH_TEST);
        }
        // Recorded even if the text is empty or its pin hidden, so this flag alone does not say
        // that glyphs were drawn.
        m_lastDraw.label = true;
        m_lastDraw.text = text;
        m_lastDraw.offsetX = offsetX;
        m_lastDraw.offsetY = offsetY;
    }
    if (hasPoleLine() && !image) {
        // Without an image the pole ends a quarter of the font size below the point at which the
        // name is drawn.
        const float length = m_iconHeight - m_fontSize * 0.25f;
        drawPoleLine(p[0], p[1], p[2], colour.x, colour.y, colour.z, colour.w * alpha, length);
        m_lastDraw.pole = true;
        m_lastDraw.poleLength = length;
    }
    float hoverAt[3];
    // Half of m_size below the top point is the lower edge of the unscaled image, and the hover
    // picture stands on that point.
    topPoint(p, m_iconHeight - m_size * 0.5f, hoverAt);
    renderHoverAt(hoverAt);
    if (!picking)
        renderLabelPopup();
    SHPObject::popPickName();
    SHPObject::popPickName();
}

} // namespace shp

namespace shp {

void SHPIcon::resetLastDraw()
{
    // The text keeps its memory from frame to frame.
    m_lastDraw.image = m_lastDraw.label = m_lastDraw.pole = m_lastDraw.hover = m_lastDraw.popup = false;
    m_lastDraw.text.clear();
    m_lastDraw.offsetX = m_lastDraw.offsetY = 0;
    m_lastDraw.poleLength = 0.0f;
}

// Searches the batch's own list first, so that a combination of family, size and style is selected
// in the engine only when it is new to the list. The pointer leads into that list, which may move
// when a font is added, so it must not be kept beyond the current icon.
const SHPLabelBatch::Font* SHPIcon::batchFont(SHPLabelBatch& batch) const
{
    OpenGLFontEngine* engine = fonts();
    if (!engine)
        return nullptr;
    const unsigned size = unsigned(std::max(1.0f, m_fontSize * iconSettings().fontTextureScale));
    std::vector<SHPLabelBatch::Font>& chosen = batch.fonts();
    for (const SHPLabelBatch::Font& font : chosen)
        if (font.size == size && font.style == m_fontStyle && font.family == m_fontFamily)
            return &font;
    engine->selectFont(m_fontFamily, size, m_fontStyle);
    chosen.push_back(SHPLabelBatch::Font { m_fontFamily, size, m_fontStyle, engine->resource(), engine->labelScale(),
        engine->ascenderPlusDescender() });
    return &chosen.back();
}

// Places the glyphs in font units and keeps the result until the text, the font resource or its
// generation changes; a new version number then marks the quads as different. Each glyph takes
// eight floats: left, top, right and bottom, with y running downwards, then s0, t0, s1 and t1. The
// reference leads to m_layout and changes with the next layout.
const SHPIcon::TextLayout& SHPIcon::layoutText(
    const std::wstring& text, const OpenGLFontResource* resource, unsigned generation)
{
    TextLayout& layout = m_layout;
    if (layout.resource == resource && layout.generation == generation && layout.text == text)
        return layout;
    layout.resource = resource;
    layout.generation = generation;
    layout.text = text;
    layout.glyphs.clear();
    layout.version = nextBatchVersion();
    // pen sums the advances of the glyphs that get a quad, and the text is centred by it. width
    // also counts substitutes and serves for the label's box and the place beside the image.
    layout.pen = 0;
    layout.width = 0;
    layout.runs.clear();
    if (!resource)
        return layout;
    // As the font renderer lays out a 3-D label: codes beyond the table
    // are left out of the quads, the width counts their substitute.
    const unsigned count = resource->glyphCount();
    for (const wchar_t c : text) {
        const unsigned code = unsigned(c);
        const GlyphRecord* record = resource->glyph(code);
        if (record)
            layout.width += record->advance;
        if (code > count || !record)
            continue;
        const float x0 = float(layout.pen + record->left);
        const float y0 = float(resource->ascender() - record->top);
        layout.glyphs.insert(layout.glyphs.end(), { x0, y0, x0 + float(record->width), y0 + float(record->height),
                                                      record->s0, record->t0, record->s1, record->t1 });
        // A run is a stretch of neighbouring glyphs from one texture. Textures that alternate as
        // 5, 7, 5 give three runs here, which the regrouping below turns into two.
        if (layout.runs.empty() || layout.runs.back().texture != record->texture)
            layout.runs.push_back(TextLayout::Run { record->texture, 0 });
        ++layout.runs.back().glyphs;
        layout.pen += record->advance;
    }
    if (layout.runs.size() > 1) {
        // Glyphs from several textures (the set spills over): each
        // texture's glyphs together, in the order of the line.
        std::vector<TextLayout::Run> runs;
        std::vector<float> grouped;
        grouped.reserve(layout.glyphs.size());
        std::size_t at = 0;
        std::vector<std::pair<unsigned, std::size_t>> glyphTextures;
        for (const TextLayout::Run& run : layout.runs)
            for (std::uint32_t g = 0; g < run.glyphs; ++g)
                glyphTextures.emplace_back(run.texture, at++);
        std::stable_sort(glyphTextures.begin(), glyphTextures.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [texture, index] : glyphTextures) {
            const float* q = &layout.glyphs[8 * index];
            grouped.insert(grouped.end(), q, q + 8);
            if (runs.empty() || runs.back().texture != texture)
                runs.push_back(TextLayout::Run { texture, 0 });
            ++runs.back().glyphs;
        }
        layout.glyphs.swap(grouped);
        layout.runs.swap(runs);
    }
    return layout;
}

// Adds the icon's pieces to the batch instead of drawing them. False means that the batch does not
// take this icon (hovered, selected, drawn in grey, without a font engine or underlined) and it
// has to be drawn directly; true also covers an icon with nothing to show. Work is saved in two
// stages: an equal key skips the whole computation, and equal inputs keep the pieces the batch
// already holds.
bool SHPIcon::addToBatch(const float modelView[16], SHPLabelBatch& batch)
{
    if (m_object && (m_object->isHovered() || m_object->getSelectionState() != 0))
        return false;
    OpenGLFontEngine* engine = fonts();
    if (!engine || SHPObject::greyDrawing())
        return false;
    RGBA colour(1, 1, 1, 1);
    if (m_object)
        m_object->getColor(colour);
    float texRect[4] = { 0, 0, 1, 1 };
    TextureMapImage* image = getIconImage(texRect);
    if (m_name.empty() && !image && m_iconLabel.empty()) {
        resetLastDraw();
        return true;
    }
    const SHPLabelBatch::Font* font = batchFont(batch);
    const OpenGLFontResource* resource = font ? font->resource : nullptr;
    if (!font || (resource && (resource->descriptor().style & FontDescriptor::Underline)))
        return false;
    const float alpha = m_alphaState->alpha();
    // The icon's scale at its distance, once for the image and the label
    // (iconSize and labelScale each look it up).
    double iconScale = 1.0;
    if (m_object) {
        if (const auto* port = dynamic_cast<const SHPObjectDefaultDataPort*>(m_object->dataPort()))
            iconScale = port->iconScale(-m_depth);
    }
    float layoutX = 0, layoutY = 0;
    getLayoutOffset(layoutX, layoutY);
    // In a view that stands, an icon whose inputs stand adds the pieces of
    // the frame before (or the batch keeps them) without making them again.
    StillKey key;
    // Cleared as raw memory because the keys are compared with memcmp, which also sees padding
    // bytes.
    std::memset(&key, 0, sizeof key);
    key.view = batch.viewSerial(modelView);
    key.labelView = g_labelView.serial;
    key.labelViewSet = g_labelView.set ? 1 : 0;
    key.composing = batch.composing() ? 1 : 0;
    key.appearance = m_seenAppearanceChange;
    key.geometry = m_seenGeometryChange;
    key.image = image;
    std::copy(texRect, texRect + 4, key.texRect);
    key.font = resource;
    key.generation = engine->resourceGeneration();
    key.effect = std::int32_t(engine->effect());
    key.poleLine = hasPoleLine() ? 1 : 0;
    key.ascenderPlusDescender = font->ascenderPlusDescender;
    key.effectOffset = engine->effectOffset();
    key.fontTextureScale = iconSettings().fontTextureScale;
    key.fontLabelScale = font->labelScale;
    const float keyColour[4] = { colour.x, colour.y, colour.z, colour.w };
    std::copy(keyColour, keyColour + 4, key.colour);
    key.alpha = alpha;
    key.iconScale = iconScale;
    key.layout[0] = layoutX;
    key.layout[1] = layoutY;
    std::copy(m_anchor, m_anchor + 3, key.anchor);
    if (image) {
        // The pointer alone would not show that the image's size has changed, and the size decides
        // the icon's proportions.
        key.imageSize[0] = std::int32_t(image->getWidth());
        key.imageSize[1] = std::int32_t(image->getHeight());
    }
    const Vector3d origin = SHPShapefileRenderer::sceneOrigin();
    // The up direction is computed with the origin added, so the same anchor has another top point
    // once the origin moves.
    key.origin[0] = origin.x;
    key.origin[1] = origin.y;
    key.origin[2] = origin.z;
    // Whether the pin is seen may change while all else stands (the
    // terrain refines under a resting view): its text comes or goes then.
    const auto seenAsBefore = [&] {
        const std::wstring& shown = image ? m_iconLabelWide : m_name;
        float top[3], eyeTop[3];
        topPoint(m_anchor, m_iconHeight, top);
        if (shown.empty() || !transform(modelView, top, eyeTop))
            return true;
        // layoutVersion is 0 when the text was left out last time, so it records whether the pin
        // was seen then. A different answer now makes the icon be built again.
        return pinSeen(eyeTop) == (m_batchInputs.layoutVersion != 0);
    };
    // The checks run from cheap to dear, since pinSeen may read from the frame buffer. A composed
    // text can be reused only while the atlas still holds its place.
    if (m_stillValid && std::memcmp(&key, &m_stillKey, sizeof key) == 0
        && (!m_batchInputs.composedSerial || batch.atlas().keep(m_composedText.place)) && seenAsBefore()) {
        // beginLabel returns true when the batch still has the pieces of this version; only
        // otherwise are they added again.
        if (!batch.beginLabel(this, m_batchVersion))
            addPieces(m_batchInputs, image, batch);
        return true;
    }
    m_stillKey = key;
    // Cleared before the work and set again at its end, so that the return in between leaves
    // nothing behind that a later frame could take for complete.
    m_stillValid = false;
    resetLastDraw();
    const float* p = m_anchor;
    float top[3], eyeTop[3];
    topPoint(p, m_iconHeight, top);
    // Returns true although nothing was added: renderTextFast makes the same test and would draw
    // nothing either.
    if (!transform(modelView, top, eyeTop))
        return true;
    // First what the label is made of, then (unless the batch still holds
    // the pieces of equal inputs from the frame before) the pieces.
    BatchInputs in;
    // Cleared as raw memory for the memcmp at the end, so that padding and the poles, copies and
    // rectangles not in use compare as equal.
    std::memset(&in, 0, sizeof in);
    const std::wstring& text = image ? m_iconLabelWide : m_name;
    int offsetX = 0, offsetY = 0;
    bool beside = false;
    // Pole 0 is drawn before the image, pole 1 belongs to an icon without one. The ends are stored
    // in eye space, the upper one first.
    const auto addPole = [&](int which, float length, float a) {
        float end[3], eyeEnd[3], eyeP[3];
        topPoint(p, length, end);
        if (!transform(modelView, end, eyeEnd) || !transform(modelView, p, eyeP))
            return;
        BatchInputs::Pole& pole = in.poles[which];
        pole.on = 1;
        std::copy(eyeEnd, eyeEnd + 3, pole.ends);
        std::copy(eyeP, eyeP + 3, pole.ends + 3);
        const float c[4] = { colour.x, colour.y, colour.z, a };
        std::copy(c, c + 4, pole.colour);
        m_lastDraw.pole = true;
        m_lastDraw.poleLength = length;
    };
    // The same value labelScale gives for an icon that is not hovered, using the icon scale
    // already looked up above.
    const float scale = float((m_iconLabel.empty() ? 1.0 : iconScale) / iconSettings().fontTextureScale);
    const TextLayout* textLayout
        = resource && !text.empty() ? &layoutText(text, resource, engine->resourceGeneration()) : nullptr;
    if (image) {
        // As iconSize for an icon neither hovered nor selected.
        float scaledW = 0, scaledH = 0, plainW = 0, plainH = 0;
        if (image->getHeight() != 0) {
            const float aspect = float(image->getWidth()) / float(image->getHeight());
            plainW = float(m_size * aspect);
            plainH = float(m_size);
            scaledW = float(m_size * aspect * iconScale);
            scaledH = float(m_size * iconScale);
        }
        if (hasPoleLine())
            addPole(0, m_iconHeight - scaledH * 0.5f, alpha);
        const float cx = eyeTop[0] + layoutX, cy = eyeTop[1] + layoutY, z = eyeTop[2];
        // Two triangles in the corner order of drawTexturedRect, to which the order of the texture
        // coordinates below has to match.
        const float corners[6][2] = { { -0.5f, 0.5f }, { 0.5f, 0.5f }, { -0.5f, -0.5f }, { 0.5f, -0.5f },
            { -0.5f, -0.5f }, { 0.5f, 0.5f } };
        const float s0 = texRect[0], t0 = texRect[1], s1 = texRect[2], t1 = texRect[3];
        const float texCoords[12] = { s0, t0, s1, t0, s0, t1, s1, t1, s0, t1, s1, t0 };
        in.image = image;
        for (int i = 0; i < 6; ++i) {
            in.imagePositions[3 * i] = cx + scaledW * corners[i][0];
            in.imagePositions[3 * i + 1] = cy + scaledH * corners[i][1];
            in.imagePositions[3 * i + 2] = z;
        }
        std::copy(texCoords, texCoords + 12, in.imageTexCoords);
        in.imageAlpha = alpha;
        m_lastDraw.image = true;
        // From here the offsets are found as in renderTextFast. The two must stay alike, or a
        // label would jump when hovering or selecting takes its icon out of the batch.
        const float fontUnit = scale * font->labelScale;
        const float toFont = fontUnit > 0.0f && std::isfinite(fontUnit) ? 1.0f / fontUnit : 1.0f;
        const int alignment = m_object && m_object->dataPort() ? m_labelAlignment : 1;
        if (alignment == 0) {
            offsetY = -int(std::ceil(1.5f * plainH * toFont));
        } else if (alignment == 1) {
            const int w = textLayout ? textLayout->width : 0;
            offsetX = int(std::ceil(plainW * toFont)) + w / 2 + 4;
            offsetY = font->ascenderPlusDescender / 2;
            beside = true;
        }
    }
    if (textLayout) {
        const TextLayout& layout = *textLayout;
        const int ascender = resource->ascender();
        const float b = engine->effectOffset() * float(resource->descriptor().size);
        const double margin = std::ceil(engine->effectOffset() * double(resource->descriptor().size)) + 1.0;
        const LabelBox box { -layout.width / 2.0 - margin, layout.width / 2.0 + margin, -ascender - margin,
            double(font->ascenderPlusDescender - ascender) + margin };
        fitLabel(eyeTop, double(scale) * font->labelScale, box, beside, offsetX, offsetY);
        // The copies of the font renderer's effect, then the text itself.
        static const float kDiagonal[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        static const float kSoft[4][2] = { { 0.5f, 1 }, { 1.5f, 1 }, { 1, 1.5f }, { 1, 0.5f } };
        float(&copies)[8][2] = in.copies;
        // Counts the shifted copies drawn beneath the text: eight for the outline, four for the
        // diagonal outline and the soft shadow, one for the drop shadow and none otherwise. The
        // array holds eight. With b at 2 the outline's shifts are the pairs of -2, 0 and 2 without
        // (0, 0).
        int n = 0;
        switch (engine->effect()) {
        case FontRenderer::Outline:
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    if (i != 0 || j != 0) {
                        copies[n][0] = float(i) * b;
                        copies[n++][1] = float(j) * b;
                    }
            break;
        case FontRenderer::DiagonalOutline:
            for (const auto& d : kDiagonal) {
                copies[n][0] = d[0] * b;
                copies[n++][1] = d[1] * b;
            }
            break;
        case FontRenderer::DropShadow:
            copies[n][0] = b;
            copies[n++][1] = b;
            break;
        case FontRenderer::SoftShadow:
            for (const auto& d : kSoft) {
                copies[n][0] = d[0] * b;
                copies[n++][1] = d[1] * b;
            }
            break;
        default:
            break;
        }
        // Otherwise layoutVersion and composedSerial stay 0, by which addPieces knows that there
        // is no text to add.
        if (!layout.runs.empty() && pinSeen(eyeTop)) {
            const auto byte = [](float v) { return (unsigned char)(v * 255.0f); };
            in.layoutVersion = layout.version;
            in.copyCount = n;
            // Red goes into the lowest byte and alpha into the highest: the colour (1, 0.5, 0) at
            // full alpha becomes 0xFF007FFF.
            in.textColour = std::uint32_t(byte(colour.x)) | (std::uint32_t(byte(colour.y)) << 8)
                | (std::uint32_t(byte(colour.z)) << 16) | (std::uint32_t(byte(alpha)) << 24);
            in.effectColour = OpenGLFontRenderer::effectColorFor(std::uint32_t(byte(alpha)) << 24, in.textColour);
            in.f = scale * font->labelScale;
            // tx and ty shift the glyph quads so that the text is centred on the offset and its
            // baseline lies on it: an offset of 74 and a pen of 60 give a tx of 44.
            in.tx = float(offsetX) - float(layout.pen) / 2.0f;
            in.ty = float(offsetY - ascender);
            std::copy(eyeTop, eyeTop + 3, in.eyeTop);
            composeText(layout, in, batch);
        }
    }
    m_lastDraw.label = true;
    m_lastDraw.text = text;
    m_lastDraw.offsetX = offsetX;
    m_lastDraw.offsetY = offsetY;
    if (hasPoleLine() && !image)
        addPole(1, m_iconHeight - m_fontSize * 0.25f, colour.w * alpha);

    // The version moves on only if a byte differs, so an icon whose key changed without effect on
    // the result keeps its pieces in the batch.
    if (std::memcmp(&in, &m_batchInputs, sizeof in) != 0) {
        m_batchInputs = in;
        m_batchVersion = nextBatchVersion();
    }
    m_stillValid = true;
    if (!batch.beginLabel(this, m_batchVersion))
        addPieces(m_batchInputs, image, batch);
    return true;
}

// Adds the pieces in drawing order and closes the label, so it may be called only after beginLabel
// has returned false. The text goes in as one composed picture if there is a serial for it,
// otherwise as single glyphs from m_layout, which must still be the layout the inputs were made
// from.
void SHPIcon::addPieces(const BatchInputs& in, TextureMapImage* image, SHPLabelBatch& batch)
{
    if (in.poles[0].on)
        batch.addLine(SHPLabelBatch::PoleBefore, in.poles[0].ends, in.poles[0].ends + 3, in.poles[0].colour);
    if (in.image) {
        // White leaves the picture's own colours unchanged, so only the alpha takes effect.
        const float white[4] = { 1, 1, 1, in.imageAlpha };
        batch.addImage(image, in.imagePositions, in.imageTexCoords, white);
    }
    if (in.composedSerial)
        addComposedPiece(in, batch);
    else if (in.layoutVersion)
        addTextPieces(m_layout, in, batch);
    if (in.poles[1].on)
        batch.addLine(SHPLabelBatch::PoleAfter, in.poles[1].ends, in.poles[1].ends + 3, in.poles[1].colour);
    batch.endLabel();
}

// Tries to get the whole text, with its effect copies, as one picture from the batch's atlas and
// enters its place in the inputs. With each early return composedSerial stays 0, and addPieces
// falls back to single glyphs.
void SHPIcon::composeText(const TextLayout& layout, BatchInputs& in, SHPLabelBatch& batch)
{
    if (!batch.composing())
        return;
    // Drawn at the size it takes on the screen (within a step).
    const double pixels = double(in.f) * batch.pixelsPerEyeUnit(in.eyeTop[2]);
    // pixels is the number of screen pixels one font unit covers: 0.25 eye units at 4 pixels per
    // eye unit make 1. A value that is zero, negative or not finite gives no size to compose at.
    if (!(pixels > 0.0) || !std::isfinite(pixels))
        return;
    // Composed at full alpha, so that one picture serves for the whole fade. addComposedPiece
    // applies the current alpha, taken from the top byte of textColour.
    const std::uint32_t opaque = in.textColour | 0xFF000000u;
    SHPLabelAtlas::Request request;
    request.font = layout.resource;
    request.generation = layout.generation;
    // The request holds pointers into the layout and the inputs, so neither may change before
    // acquire returns.
    request.text = &layout.text;
    request.glyphs = layout.glyphs.data();
    request.runs = layout.runs.data();
    request.runCount = layout.runs.size();
    request.copies = in.copies;
    request.copyCount = in.copyCount;
    request.textColour = opaque;
    request.effectColour = OpenGLFontRenderer::effectColorFor(0xFF000000u, opaque);
    request.scaleStep = SHPLabelAtlas::scaleStepFor(pixels);
    SHPLabelAtlas::Place place;
    ComposedText& last = m_composedText;
    // Only the copies in use are compared; the clamp keeps the length within the array of eight.
    const std::size_t copyBytes = sizeof(float) * 2 * std::size_t(std::clamp(in.copyCount, 0, 8));
    if (last.valid && last.layoutVersion == layout.version && last.scaleStep == request.scaleStep
        && last.colour == opaque && last.copyCount == in.copyCount
        && std::memcmp(last.copies, in.copies, copyBytes) == 0 && batch.atlas().keep(last.place)) {
        place = last.place;
    } else {
        // Marked invalid first, so that a failed acquire does not leave the old place to be taken
        // for the new text.
        last.valid = false;
        if (!batch.atlas().acquire(request, place))
            return;
        last.valid = true;
        last.layoutVersion = layout.version;
        last.scaleStep = request.scaleStep;
        last.colour = opaque;
        last.copyCount = in.copyCount;
        std::memcpy(last.copies, in.copies, sizeof last.copies);
        last.place = place;
    }
    // The place becomes part of the inputs, so a text that has moved within the atlas changes them
    // and gets a new batch version.
    in.composedSerial = place.serial;
    in.composedPage = place.texture;
    const float rect[8] = { place.s0, place.t0, place.s1, place.t1, place.anchorX, place.anchorY, float(place.width),
        float(place.height) };
    std::copy(rect, rect + 8, in.composedRect);
}

// The rectangle holds the texture coordinates in 0 to 3, the anchor in font units in 4 and 5, and
// the width and height in 6 and 7. y is subtracted because the layout runs downwards and eye space
// upwards.
void SHPIcon::addComposedPiece(const BatchInputs& in, SHPLabelBatch& batch)
{
    const float* r = in.composedRect;
    const float f = in.f;
    const float anchor[3] = { in.eyeTop[0] + f * (in.tx + r[4]), in.eyeTop[1] - f * (in.ty + r[5]), in.eyeTop[2] };
    batch.addComposed(in.composedPage, anchor, int(r[6]), int(r[7]), r, std::uint8_t(in.textColour >> 24));
}

// Writes four vertices per glyph and copy straight into the arrays that addText hands out, so the
// number requested there must match what the loops write. Five glyphs with an outline of eight
// copies make 5 * 9 = 45 quads, or 180 vertices.
void SHPIcon::addTextPieces(const TextLayout& layout, const BatchInputs& in, SHPLabelBatch& batch)
{
    const int n = in.copyCount;
    const float f = in.f, tx = in.tx, ty = in.ty;
    const float* eyeTop = in.eyeTop;
    // Copies k from firstCopy to lastCopy (n: the text itself) of the
    // glyphs [firstGlyph, firstGlyph + glyphs).
    const auto addCopies = [&](SHPLabelBatch::Kind kind, unsigned texture, std::size_t firstGlyph, std::size_t glyphs,
                               int firstCopy, int lastCopy) {
        SHPLabelBatch::TextVertices out = batch.addText(texture, glyphs * std::size_t(lastCopy - firstCopy + 1), kind);
        for (int k = firstCopy; k <= lastCopy; ++k) {
            const float dx = k < n ? in.copies[k][0] : 0.0f, dy = k < n ? in.copies[k][1] : 0.0f;
            const std::uint32_t c = k < n ? in.effectColour : in.textColour;
            const std::uint8_t rgba[4] = { std::uint8_t(c & 0xFF), std::uint8_t((c >> 8) & 0xFF),
                std::uint8_t((c >> 16) & 0xFF), std::uint8_t(c >> 24) };
            const float ox = eyeTop[0] + f * (tx + dx), oy = eyeTop[1] - f * (ty + dy);
            for (std::size_t g = firstGlyph; g < firstGlyph + glyphs; ++g) {
                const float* q = &layout.glyphs[8 * g];
                // The corners run around the quad: upper left, upper right, lower right, lower
                // left.
                const float xs[4] = { q[0], q[2], q[2], q[0] }, ys[4] = { q[1], q[1], q[3], q[3] };
                const float ss[4] = { q[4], q[6], q[6], q[4] }, ts[4] = { q[5], q[5], q[7], q[7] };
                for (int v = 0; v < 4; ++v) {
                    out.positions[0] = ox + f * xs[v];
                    out.positions[1] = oy - f * ys[v];
                    out.positions[2] = eyeTop[2];
                    out.texCoords[0] = ss[v];
                    out.texCoords[1] = ts[v];
                    std::copy(rgba, rgba + 4, out.colours);
                    out.positions += 3;
                    out.texCoords += 2;
                    out.colours += 4;
                }
            }
        }
    };
    if (layout.runs.size() == 1) {
        // One texture: the copies and the text in one piece, the copies first.
        addCopies(SHPLabelBatch::Text, layout.runs.front().texture, 0, layout.runs.front().glyphs, 0, n);
        return;
    }
    // Several: every texture's copies before any text.
    for (const bool text : { false, true }) {
        // Walks through the glyphs run by run, which works because layoutText stores them in the
        // order of the runs. Two passes are needed because the copies of one texture's glyphs
        // could otherwise cover the finished text of a neighbour.
        std::size_t first = 0;
        for (const TextLayout::Run& run : layout.runs) {
            if (text)
                addCopies(SHPLabelBatch::Text, run.texture, first, run.glyphs, n, n);
            else if (n > 0)
                addCopies(SHPLabelBatch::TextEffect, run.texture, first, run.glyphs, 0, n - 1);
            first += run.glyphs;
        }
    }
}

} // namespace shp
