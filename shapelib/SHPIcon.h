#pragma once
// The marker every shape object owns: drawn by the shape renderer's label
// pass over the scene, it shows at a given height above the object's
// position an image (the icon, or the selection icon while selected), a
// text label beside or below it (the object's name when there is no
// image), an optional pole line from the ground up to it and, while the
// mouse is over the object, a pop-up image in window coordinates.
//
// Values come from the object's data port and are cached until the port's
// change counters grow. Icons fade with the eye distance
// (SHPDistanceBasedAlphaState) and are drawn in depth order through
// SHPIconRenderList.
//
// GUI/GL thread only; the icon factory, the font engine and the display
// settings are used without locks.

#include "shapelib/SHPLabelBatch.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TextureMap;
class TextureMapImage;

namespace shp {

class SHPObject;
class SHPObjectDataPort;
class SHPIconRenderList;
class SHPMultiIcon;

// Display settings of icons and labels (process-wide, set by the
// vector-layer widget from ICON_HIGHLIGHT_SCALE_FACTOR,
// SHAPE_FONT_TEXTURE_SCALE and ICON_LINE_SELECTION_SCALE_FACTOR).
struct SHPIconSettings {
    float hoverScale = 1.15f;
    float fontTextureScale = 1.5f;
    float poleWidth = 3.0f;
};
SHPIconSettings& iconSettings();

// The font description of an object ("Arial Fett Kursiv"): the family
// left after removing the style words, lower case, and the font engine's
// style flags (1 normal, 4 bold; "kursiv" toggles 2, "unterstrichen" 0x10).
void parseFontSpec(const std::string& spec, std::string& family, unsigned& style);

// How opaque an icon is in the current frame and whether it is shown at
// an eye distance (squared, in the scene's units).
class SHPAlphaState {
public:
    virtual ~SHPAlphaState() = default;
    // Recomputes the alpha for this frame.
    virtual void update(float frameTime, double squaredDistance) = 0;
    virtual bool isVisible(double squaredDistance) const = 0;
    // True while the alpha still changes at a steady distance (the label
    // pass then asks for another frame).
    virtual bool isAnimating() const = 0;
    virtual float alpha() const = 0;
};

// Alpha of an icon by its eye distance d within the band from the object's
// near distance N ("DIST_OUT") to its far distance F ("DISTANCE"): hidden
// at or outside the band, fading in from N and out towards F with the
// shapefile's near and far slopes, 1 in between; always 1 when N or F is
// negative. The frame time plays no part. The distances are taken over
// from the port when its appearance counter grows (as the object takes
// them over).
class SHPDistanceBasedAlphaState : public SHPAlphaState {
public:
    explicit SHPDistanceBasedAlphaState(const SHPObjectDataPort* port);
    void update(float frameTime, double squaredDistance) override;
    bool isVisible(double squaredDistance) const override;
    bool isAnimating() const override { return false; }
    float alpha() const override { return m_alpha; }

private:
    // The port's far and near distances as last taken over.
    void distances(double& farDistance, double& nearDistance) const;
    const SHPObjectDataPort* m_port;
    float m_alpha = 1.0f;
    mutable std::uint32_t m_seenChange = 0;
    mutable double m_far = 0.0, m_near = 0.0;
};

// Everything the icon render list draws.
class SHPRenderableIcon {
public:
    virtual ~SHPRenderableIcon() = default;
    virtual void render(const float modelView[16], SHPRenderableIcon* placement) = 0;
    virtual double getDepth() const = 0;
    virtual const float* getAnchor() const = 0;
    virtual bool hasPoleLine() const = 0;
    // Eye-space offset added to the icon's position.
    virtual void getLayoutOffset(float& x, float& y) const
    {
        x = 0.0f;
        y = 0.0f;
    }
    // Merging crowded icons (SHPMultiIcon): whether the icon may merge (an
    // image without a label text), its drawn size in eye-space units, and
    // the object's name and icon image, which tell two icons of the same
    // thing apart from two neighbours.
    virtual bool isMergeable() const { return false; }
    virtual void iconExtent(float& width, float& height) const
    {
        width = 0.0f;
        height = 0.0f;
    }
    virtual std::wstring mergeName() const { return std::wstring(); }
    virtual std::string mergeImage() const { return std::string(); }
    // Adds what render(modelView, this) would draw to the batch and returns
    // true, or returns false (and adds nothing) when the icon must be drawn
    // the usual way.
    virtual bool addToBatch(const float modelView[16], SHPLabelBatch& batch)
    {
        (void)modelView;
        (void)batch;
        return false;
    }
};

class SHPIcon : public SHPRenderableIcon {
public:
    explicit SHPIcon(SHPObject* object);
    ~SHPIcon() override;

    // renderTextFast.
    void render(const float modelView[16], SHPRenderableIcon* placement) override;
    double getDepth() const override { return m_depth; }
    const float* getAnchor() const override { return m_anchor; }
    bool hasPoleLine() const override { return m_poleLine; }
    bool isMergeable() const override { return isImageOnly(); }
    void iconExtent(float& width, float& height) const override { iconSizeOfIcon(width, height); }
    std::wstring mergeName() const override { return m_name; }
    std::string mergeImage() const override { return m_iconImage; }
    virtual bool isWithinDistances(const float modelView[16]);

    void renderTextFast(const float modelView[16], SHPRenderableIcon* placement);
    // The same pieces as renderTextFast for an icon in its own place, for
    // icons neither hovered nor selected.
    bool addToBatch(const float modelView[16], SHPLabelBatch& batch) override;

    void setObject(SHPObject* object);
    SHPObject* object() const { return m_object; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void updateFromDataPort();
    // Adds the icon to the list when it is within its distances this frame.
    bool collect(const float modelView[16], SHPIconRenderList& list);
    bool updateAlpha(const float modelView[16], float frameTime);

    TextureMapImage* getIconImage(float rect[4]) const;
    TextureMapImage* getHoverPopup(float rect[4]) const;
    bool hasHoverImage() const;
    bool getHoverPopupIfHovered(TextureMapImage*& image, float rect[4]) const;
    int hoverImageWidth() const;
    int hoverImageHeight() const;
    // (x, y, w, h) in window coordinates, y up.
    void hoverRect(double x, double y, float out[4]) const;
    void renderHover(double x, double y);
    void renderHoverAt(const float p[3]);

    void iconSize(TextureMap* image, TextureMap* hover, bool applyScale, float& width, float& height) const;
    void iconSizeOfIcon(float& width, float& height) const;
    bool isImageOnly() const { return !m_iconImage.empty() && m_iconLabel.empty(); }
    void markerWorldPosition(double out[3]);
    float labelScale(bool applyScale) const;

    void drawPoleLine(float x, float y, float z, float r, float g, float b, float a, float length) const;
    static void drawUnitQuad(TextureMap* image, float size, const float rect[4]);
    static void drawTexturedRect(TextureMap* image, const float area[4], const float rect[4]);
    static void beginLabels();
    static void endLabels();
    // The view the label pass draws into: the camera's projection (column
    // major) and viewport. While it is set, a label that would leave the
    // view is drawn on its pin's other side or moved inside the view.
    // fitArea (x, y, width, height in the same window coordinates; null:
    // the viewport) is the area labels are kept in: a tile of a larger
    // picture keeps them inside the whole picture, so that a label across
    // a seam is drawn once, in parts on both sides.
    static void setLabelView(
        const double projection[16], int x, int y, int width, int height, const int* fitArea = nullptr);
    static void clearLabelView();

    // The top point: anchor + up(anchor) * height.
    void topPoint(const float p[3], float height, float out[3]) const;

    const std::wstring& name() const { return m_name; }
    const std::string& font() const { return m_font; }
    float fontSize() const { return m_fontSize; }
    float iconHeight() const { return m_iconHeight; }
    float size() const { return m_size; }
    const std::string& iconLabel() const { return m_iconLabel; }
    const std::string& iconImage() const { return m_iconImage; }
    const std::string& selectionImage() const { return m_selectionImage; }
    const std::string& hoverImage() const { return m_hoverImage; }
    float alpha() const { return m_alphaState ? m_alphaState->alpha() : 1.0f; }
    void setHoverScale(float scale) { m_hoverScale = scale; }

    // The label pop-up: while the object is hovered and the icon has a
    // label text, the label is drawn in a box next to the object's hover
    // point (window pixels, y up), moved by the offset and scaled, so that
    // it stays inside the view. The shape widget places it.
    bool hasLabelText() const { return !m_iconLabel.empty(); }
    void setPopupOffset(float x, float y)
    {
        m_popupOffset[0] = x;
        m_popupOffset[1] = y;
    }
    float popupOffsetX() const { return m_popupOffset[0]; }
    float popupOffsetY() const { return m_popupOffset[1]; }
    void setPopupScale(float scale) { m_popupScale = scale; }
    float popupScale() const { return m_popupScale; }
    // The label's unscaled text extent in pixels in the pop-up's font
    // (0 x 0 without a label or a font engine); remembered for the pop-up.
    void labelTextExtent(int& width, int& height);
    // Where the pop-up was drawn last (lower left corner, window pixels)
    // and its drawn size; the extent is also set by labelTextExtent.
    float labelX() const { return m_labelRect[0]; }
    float labelY() const { return m_labelRect[1]; }
    float labelWidth() const { return m_labelRect[2]; }
    float labelHeight() const { return m_labelRect[3]; }
    void setLabelRect(float x, float y, float width, float height)
    {
        m_labelRect[0] = x;
        m_labelRect[1] = y;
        m_labelRect[2] = width;
        m_labelRect[3] = height;
    }
    float hoverX() const { return m_hoverX; }
    float hoverY() const { return m_hoverY; }

    // What the last renderTextFast drew (tests and the label bench).
    struct DrawRecord {
        bool image = false;
        bool label = false;
        bool pole = false;
        bool hover = false;
        bool popup = false;
        std::wstring text;
        int offsetX = 0;
        int offsetY = 0;
        float poleLength = 0.0f;
    };
    const DrawRecord& lastDraw() const { return m_lastDraw; }

private:
    bool transform(const float modelView[16], const float p[3], float out[3]) const;
    void renderLabelPopup();
    void resetLastDraw();
    // The font of the label in this pass, chosen once per pass and font.
    const SHPLabelBatch::Font* batchFont(SHPLabelBatch& batch) const;

    // The label's glyph quads in font units (x0, y0, x1, y1, s0, t0, s1, t1
    // each), laid out once for a text and font, grouped by the texture they
    // lie in (the order of the line within each texture).
    struct TextLayout {
        const void* resource = nullptr;
        unsigned generation = 0;
        std::wstring text;
        std::vector<float> glyphs;
        int pen = 0;
        int width = 0;
        using Run = SHPLabelAtlas::Run;
        std::vector<Run> runs;
        // Changes whenever the quads are laid out anew.
        std::uint64_t version = 0;
    };
    // What the icon's pieces in a label batch are made of. Equal inputs
    // make equal pieces, so that the batch may keep those of the frame
    // before; compared byte for byte (set with memset first).
    struct BatchInputs {
        const void* image;
        std::uint64_t layoutVersion;
        struct Pole {
            std::int32_t on;
            float ends[6]; // eye space: the top end, then the foot
            float colour[4];
        } poles[2]; // before the image, after a text-only label
        float imagePositions[18];
        float imageTexCoords[12];
        float imageAlpha;
        // The text: its effect copies' offsets in font units, colours, the
        // scale from font units to the eye's and the shift of the line.
        float copies[8][2];
        std::int32_t copyCount;
        std::uint32_t textColour, effectColour;
        float f, tx, ty;
        float eyeTop[3];
        // The finished text from the batch's atlas (serial 0: none), its
        // page and its rectangle in texture coordinates and font units.
        std::uint64_t composedSerial;
        std::uint32_t composedPage;
        float composedRect[8];
    };
    // Takes the label's finished text from the batch's atlas when it can.
    void composeText(const TextLayout& layout, BatchInputs& in, SHPLabelBatch& batch);
    void addComposedPiece(const BatchInputs& in, SHPLabelBatch& batch);
    void addTextPieces(const TextLayout& layout, const BatchInputs& in, SHPLabelBatch& batch);
    const TextLayout& layoutText(const std::wstring& text, const OpenGLFontResource* resource, unsigned generation);

    std::uint32_t m_seenGeometryChange = 0;
    std::uint32_t m_seenAppearanceChange = 0;
    SHPObject* m_object;
    double m_depth = 0.0;
    std::wstring m_name;
    std::string m_font;
    // m_font parsed (parseFontSpec).
    std::string m_fontFamily;
    unsigned m_fontStyle = 1;
    float m_fontSize = 0.0f;
    float m_iconHeight = 0.0f;
    float m_size = 0.0f;
    // The port's label alignment (0 below, 1 beside the image).
    int m_labelAlignment = 1;
    float m_fileAnchor[3] = { 0, 0, 0 };
    float m_anchor[3] = { 0, 0, 0 };
    bool m_poleLine = false;
    double m_textScale = 1.0;
    std::string m_iconLabel;
    std::wstring m_iconLabelWide;
    std::string m_iconImage;
    std::string m_selectionImage;
    std::string m_hoverImage;
    double m_selectionScale = 1.0;
    float m_hoverX = 0.0f;
    float m_hoverY = 0.0f;
    float m_hoverScale = 1.0f;
    float m_popupOffset[2] = { 0.0f, 0.0f };
    float m_popupScale = 1.0f;
    float m_labelRect[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    bool m_visible = true;
    bool m_flag = false;
    std::unique_ptr<SHPAlphaState> m_alphaState;
    DrawRecord m_lastDraw;
    TextLayout m_layout;
    BatchInputs m_batchInputs {};
    std::uint64_t m_batchVersion = 0;
    // The atlas entry the label's text came from last and what it was
    // asked for with (the laid-out text, the scale's step, the colour and
    // the effect's copies), so that a label that stands takes it again
    // without the atlas looking it up by its key.
    struct ComposedText {
        bool valid = false;
        std::uint64_t layoutVersion = 0;
        int scaleStep = 0;
        std::uint32_t colour = 0;
        std::int32_t copyCount = 0;
        float copies[8][2] = {};
        SHPLabelAtlas::Place place {};
    };
    ComposedText m_composedText;
    // All that the batch inputs are made of beside the icon's own cached
    // values (compared byte for byte, set with memset first): while it is
    // the same as in the frame before, the inputs are those of that frame
    // and are not made again.
    struct StillKey {
        std::uint64_t view, labelView;
        std::int32_t labelViewSet, composing;
        std::uint32_t appearance, geometry;
        const void* image;
        float texRect[4];
        const void* font;
        unsigned generation;
        std::int32_t effect, poleLine, ascenderPlusDescender;
        float effectOffset, fontTextureScale, fontLabelScale;
        float colour[4];
        float alpha;
        double iconScale;
        float layout[2];
        float anchor[3];
        std::int32_t imageSize[2];
        double origin[3];
    };
    StillKey m_stillKey {};
    bool m_stillValid = false;
    void addPieces(const BatchInputs& in, TextureMapImage* image, SHPLabelBatch& batch);
};

// The icons of one label pass, drawn far to near. With ICON_SNAP_ENABLED
// (read when the list is made) icons that may merge and fall into the same
// cell of a grid of the icon snap distance (iconSnapDistance(), cells of
// 1 when it is 1 or less) stand in the list as one SHPMultiIcon, which the
// list owns until the next reset.
class SHPIconRenderList {
public:
    SHPIconRenderList();
    explicit SHPIconRenderList(bool snapping);
    virtual ~SHPIconRenderList();
    SHPIconRenderList(const SHPIconRenderList&) = delete;
    SHPIconRenderList& operator=(const SHPIconRenderList&) = delete;

    // Empties the list and deletes its merged icons.
    void reset();
    void add(SHPRenderableIcon* icon);
    // Sorts by depth, farthest (most negative eye z) first, when the list
    // changed since the last sort.
    const std::vector<SHPRenderableIcon*>& sortedEntries();
    // Near and far eye distances of the entries; false when both are 0
    // (so always for an empty list).
    bool depthRange(float& nearDistance, float& farDistance) const;
    void render(const float modelView[16]);
    std::size_t size() const { return m_entries.size(); }
    const std::vector<SHPRenderableIcon*>& entries() const { return m_entries; }
    bool snapping() const { return m_snapping; }
    // Whether render gathers the icons into few draw calls (SHPLabelBatch);
    // on unless switched off. Picking passes always draw one by one.
    void setBatching(bool on) { m_batching = on; }
    bool batching() const { return m_batching; }
    const SHPLabelBatch& batch() const { return m_batch; }
    SHPLabelBatch& batch() { return m_batch; }
    std::size_t mergedIconCount() const { return m_cells.size(); }

    struct CellKey {
        int x, y, z;
        bool operator<(const CellKey& o) const
        {
            return x != o.x ? x < o.x : (y != o.y ? y < o.y : z < o.z);
        }
        bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    // The grid cell of a position: each coordinate divided by the snap
    // distance (1 when it is 1 or less) and truncated towards zero; false
    // for a position whose cell cannot be told (not finite, or beyond the
    // range of the keys).
    static bool cellOf(const float position[3], int snapDistance, CellKey& key);

private:
    bool m_snapping;
    bool m_sorted = true;
    bool m_batching = true;
    SHPLabelBatch m_batch;
    std::map<CellKey, std::unique_ptr<SHPMultiIcon>> m_cells;
    std::vector<SHPRenderableIcon*> m_entries;
};

} // namespace shp
