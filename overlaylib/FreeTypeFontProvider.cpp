/*
 * Turns a font file into a complete set of glyph bitmaps and measures, and answers measuring and
 * wrapping questions from the set that is current. openFace looks the request up among the sets
 * kept so far, or opens the face and has renderGlyphSet call renderGlyph for each code; either way
 * it then emits fontSelected. The FreeType face is open only during that rendering, since the sets
 * hold copies of what they need. The glyph getters go through entry, which applies the substitute
 * rule, and they give zero or null while no set is current.
 */
#include "overlaylib/FreeTypeFontProvider.h"

#include "foundation/AbstractText.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "overlaylib/LocatedError.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>

// Measures are whole pixels. A glyph that failed to load keeps its zeros, while a blank one such
// as a space can have an advance and no bitmap.
struct FreeTypeFontProvider::Glyph {
    int height = 0;
    int width = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
    std::vector<unsigned char> bitmap; // height rows of pitch bytes
};

// The index into glyphs is the character code. The map owns each set through a pointer, so
// m_current stays valid as further sets are added.
struct FreeTypeFontProvider::GlyphSet {
    std::string familyName;
    int size = 0;
    int ascenderPlusDescender = 0;
    int style = 0;
    int maxGlyphWidth = 0;
    int maxGlyphHeight = 0;
    int ascender = 0;
    std::vector<Glyph> glyphs;
};

namespace {

// The code whose glyph stands in for codes beyond the set.
constexpr unsigned kSubstituteCode = 20;

// Rounds a row up to a multiple of four bytes: 5 becomes 8, 8 stays 8 and 0 stays 0.
int pitchOf(int width)
{
    return (width + 3) & ~3;
}

} // namespace

FreeTypeFontProvider::FreeTypeFontProvider(unsigned glyphCount)
    : m_glyphCount(1)
{
    // A virtual call in a constructor runs this class's own version, even when a derived class
    // overrides it.
    setGlyphCount(glyphCount);
}

FreeTypeFontProvider::~FreeTypeFontProvider()
{
    // The face goes before the library, because FT_Done_FreeType also frees the faces still open
    // in it.
    if (m_face)
        FT_Done_Face(m_face);
    if (m_library)
        FT_Done_FreeType(m_library);
}

void FreeTypeFontProvider::setResolution(unsigned x, unsigned y)
{
    m_resolutionX = x;
    m_resolutionY = y;
}

void FreeTypeFontProvider::initialize()
{
    if (m_initialised)
        return;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0 || !library)
        throw locatedError(__FILE__, "FreeTypeFontProvider::initialize", "Initializing Free Type library failed!");
    m_library = library;
    // Set only after success, so a call that threw can be repeated.
    m_initialised = true;
}

void FreeTypeFontProvider::setGlyphCount(unsigned count)
{
    if (count > kMaxGlyphCount) {
        logging::warning(logging::Normal)
            << "FreeTypeFontProvider::setGlyphCount: " << count << " glyphs are too many, taking " << kMaxGlyphCount;
        count = kMaxGlyphCount;
    }
    m_glyphCount = std::max(count, 1u);
}

bool FreeTypeFontProvider::openFace(const std::string& path, unsigned size, float scale, unsigned style)
{
    // A set rendered before is made current again and announced every time,
    // with this request's scale.
    const FontDescriptor key(path, size, scale, style);
    // The key does not carry the glyph count, so a set found here keeps the count it was rendered
    // with, whatever setGlyphCount was given since.
    auto cached = m_glyphSets.find(key);
    if (cached != m_glyphSets.end()) {
        m_current = cached->second.get();
        m_currentScale = scale;
        fontSelected.emit(this);
        return true;
    }
    if (!m_initialised)
        initialize();

    // Opened into a local first: when that fails, the current set and its scale are untouched and
    // no signal is sent.
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, toNativeSeparators(path, false).c_str(), 0, &face) != 0 || !face) {
        logging::error() << "Could not open font \"" << path << "\"!";
        return false;
    }
    if (m_face)
        FT_Done_Face(m_face);
    // renderGlyphSet and renderGlyph read the face from this member, so it must be set before they
    // run.
    m_face = face;

    auto set = std::make_unique<GlyphSet>();
    set->familyName = face->family_name ? face->family_name : "";
    set->size = static_cast<int>(size);
    set->style = static_cast<int>(style);
    // This must come before the extent below, because it sets the pixel size from which y_scale
    // follows.
    renderGlyphSet(*set, size, style);
    if (face->size) {
        // The descender is normally negative, so the sum is less than the ascender alone. The
        // result is in 64ths of a pixel and is rounded up: 650 gives (650 + 63) >> 6 = 11.
        const FT_Long extent = FT_MulFix(face->ascender + face->descender, face->size->metrics.y_scale);
        set->ascenderPlusDescender = static_cast<int>((extent + 63) >> 6);
    }

    // The raw pointer is taken before the set moves into the map; the object itself stays where it
    // is.
    m_current = set.get();
    m_currentScale = scale;
    m_glyphSets.emplace(key, std::move(set));
    FT_Done_Face(m_face);
    m_face = nullptr;
    // Sent last, so that receivers asking this provider already see the new set and its scale.
    fontSelected.emit(this);
    // False stands for a newly rendered set as well as for a failed open; only the former has sent
    // the signal.
    return false;
}

void FreeTypeFontProvider::renderGlyphSet(GlyphSet& set, unsigned size, unsigned style)
{
    set.maxGlyphWidth = 0;
    set.maxGlyphHeight = 0;
    // Every code gets an empty entry first, so the set has its full length even when nothing can
    // be rendered.
    set.glyphs.assign(m_glyphCount, Glyph());
    // A size the face cannot take (a bitmap-only face without that strike)
    // leaves every glyph empty.
    const bool sized = FT_Set_Pixel_Sizes(m_face, size, size) == 0;
    for (unsigned code = 0; code < m_glyphCount; ++code) {
        if (sized)
            renderGlyph(set, code, size, style);
        set.maxGlyphWidth = std::max(set.maxGlyphWidth, set.glyphs[code].width);
        set.maxGlyphHeight = std::max(set.maxGlyphHeight, set.glyphs[code].height);
    }
    // FreeType gives the ascender in 64ths of a pixel; the shift leaves whole pixels.
    set.ascender = m_face->size ? static_cast<int>(m_face->size->metrics.ascender >> 6) : 0;
}

void FreeTypeFontProvider::renderGlyph(GlyphSet& set, unsigned code, unsigned, unsigned style)
{
    if (code >= set.glyphs.size())
        return;
    Glyph& glyph = set.glyphs[code];
    glyph = Glyph();
    // A code the font does not map is no error here: FreeType loads the face's missing-glyph shape
    // instead.
    if (FT_Load_Char(m_face, code, FT_LOAD_DEFAULT) != 0)
        return;
    FT_GlyphSlot slot = m_face->glyph;
    const bool faceBold = (m_face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const bool faceItalic = (m_face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    const bool wantBold = (style & 4) != 0;
    const bool wantItalic = (style & 2) != 0;
    if (wantBold && wantItalic && !faceBold && !faceItalic) {
        FT_GlyphSlot_Embolden(slot);
        FT_GlyphSlot_Oblique(slot);
    }
    if (wantBold && !faceBold)
        FT_GlyphSlot_Embolden(slot);
    else if (wantItalic && !faceItalic)
        FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return;

    // Read after the style changes and the rendering, since emboldening alters the advance. The
    // fraction is dropped: 480 / 64 = 7.5 becomes 7.
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;

    // Whatever the face stores (8-bit coverage, or 1-, 2- and 4-bit strikes),
    // the entry holds one coverage byte per pixel from 0 to 255.
    FT_Bitmap gray;
    // Initialised even when no conversion follows, so that FT_Bitmap_Done can be called on it on
    // each path below.
    FT_Bitmap_Init(&gray);
    const FT_Bitmap* source = &slot->bitmap;
    if (source->pixel_mode != FT_PIXEL_MODE_GRAY) {
        // An alignment of 1 makes the converted rows as long as the bitmap is wide. On failure the
        // glyph keeps its advance and offsets but has no pixels.
        if (FT_Bitmap_Convert(m_library, source, &gray, 1) != 0) {
            FT_Bitmap_Done(m_library, &gray);
            return;
        }
        source = &gray;
    }
    const int width = static_cast<int>(source->width);
    const int rows = static_cast<int>(source->rows);
    // Converted bitmaps hold small level numbers, not coverage: a 2-bit strike has 4 levels, so
    // its value 2 becomes 2 * 255 / 3 = 170 below.
    const int levels = source->pixel_mode == FT_PIXEL_MODE_GRAY ? source->num_grays : 256;
    if (width > 0 && rows > 0 && source->buffer) {
        const int pitch = pitchOf(width);
        const int sourcePitch = source->pitch < 0 ? -source->pitch : source->pitch;
        glyph.width = width;
        glyph.height = rows;
        // The zero fill also covers the padding bytes at the row ends, which the copy below does
        // not write.
        glyph.bitmap.assign(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(rows), 0);
        for (int row = 0; row < rows; ++row) {
            // Rows of an upward-flowing bitmap are stored bottom first.
            const int sourceRow = source->pitch < 0 ? rows - 1 - row : row;
            const unsigned char* from = source->buffer + static_cast<std::size_t>(sourceRow) * sourcePitch;
            unsigned char* to = glyph.bitmap.data() + static_cast<std::size_t>(row) * pitch;
            // Fewer than 2 levels would make the divisor levels - 1 zero or negative, so such rows
            // are copied as they are.
            if (levels == 256 || levels < 2) {
                std::memcpy(to, from, static_cast<std::size_t>(width));
            } else {
                for (int column = 0; column < width; ++column)
                    to[column] = static_cast<unsigned char>(std::min(255, from[column] * 255 / (levels - 1)));
            }
        }
    }
    FT_Bitmap_Done(m_library, &gray);
}

// With 256 glyphs, code 300 yields the entry of code 20; with 10 glyphs, code 10 yields null. The
// getters turn null into 0 or a null bitmap.
const FreeTypeFontProvider::Glyph* FreeTypeFontProvider::entry(unsigned code) const
{
    if (!m_current)
        return nullptr;
    const std::vector<Glyph>& glyphs = m_current->glyphs;
    if (code < glyphs.size())
        return &glyphs[code];
    return kSubstituteCode < glyphs.size() ? &glyphs[kSubstituteCode] : nullptr;
}

std::string FreeTypeFontProvider::fontName() const
{
    return m_current ? m_current->familyName : std::string();
}

unsigned FreeTypeFontProvider::fontSize() const
{
    return m_current ? static_cast<unsigned>(m_current->size) : 0;
}

unsigned FreeTypeFontProvider::fontStyle() const
{
    return m_current ? static_cast<unsigned>(m_current->style) : 0;
}

float FreeTypeFontProvider::fontScale() const
{
    // The scale belongs to the latest request rather than to the set, so it is kept beside
    // m_current.
    return m_current ? m_currentScale : 1.0f;
}

int FreeTypeFontProvider::ascenderPlusDescender() const
{
    return m_current ? m_current->ascenderPlusDescender : 0;
}

int FreeTypeFontProvider::glyphHeight(unsigned code) const
{
    const Glyph* g = entry(code);
    return g ? g->height : 0;
}

int FreeTypeFontProvider::glyphWidth(unsigned code) const
{
    const Glyph* g = entry(code);
    return g ? g->width : 0;
}

int FreeTypeFontProvider::glyphPitch(unsigned code) const
{
    return pitchOf(glyphWidth(code));
}

int FreeTypeFontProvider::maxGlyphWidth() const
{
    return m_current ? m_current->maxGlyphWidth : 0;
}

int FreeTypeFontProvider::maxGlyphHeight() const
{
    return m_current ? m_current->maxGlyphHeight : 0;
}

int FreeTypeFontProvider::ascender() const
{
    return m_current ? m_current->ascender : 0;
}

int FreeTypeFontProvider::glyphLeft(unsigned code) const
{
    const Glyph* g = entry(code);
    return g ? g->left : 0;
}

int FreeTypeFontProvider::glyphTop(unsigned code) const
{
    const Glyph* g = entry(code);
    return g ? g->top : 0;
}

int FreeTypeFontProvider::glyphAdvance(unsigned code) const
{
    const Glyph* g = entry(code);
    return g ? g->advance : 0;
}

// Points into the set's own storage, top row first, with rows glyphPitch(code) bytes apart. Null
// for a glyph without pixels, such as a space.
const unsigned char* FreeTypeFontProvider::glyphBitmap(unsigned code) const
{
    const Glyph* g = entry(code);
    return g && !g->bitmap.empty() ? g->bitmap.data() : nullptr;
}

namespace {

// A glyph measure of every character code of the text, folded from 0.
template <typename Codes, typename Measure, typename Fold>
int foldGlyphs(std::size_t length, Codes codeAt, Measure measure, Fold fold)
{
    // Starting from 0 makes an empty text measure 0 for both the sum and the maximum.
    int result = 0;
    for (std::size_t i = 0; i < length; ++i)
        result = fold(result, measure(codeAt(i)));
    return result;
}

} // namespace

// The sum of the advances, without kerning; codes beyond the set count with the substitute's
// advance.
int FreeTypeFontProvider::textWidth(const AbstractText& text) const
{
    return foldGlyphs(
        text.length(), [&text](std::size_t i) { return unsigned(text.charAt(unsigned(i))); },
        [this](unsigned code) { return glyphAdvance(code); }, [](int sum, int advance) { return sum + advance; });
}

int FreeTypeFontProvider::maxTextHeight(const std::string& text) const
{
    // The cast through unsigned char keeps bytes above 127 in the range 128 to 255; a negative
    // char would become a huge code and be measured as the substitute.
    return foldGlyphs(
        text.size(), [&text](std::size_t i) { return unsigned(static_cast<unsigned char>(text[i])); },
        [this](unsigned code) { return glyphHeight(code); }, [](int most, int h) { return std::max(most, h); });
}

// Fills lines greedily, with x as the width of pending including its trailing space. With a
// maximum of 100, a space of 10 and words of 40, 30 and 40, the second word ends at 80 and x
// becomes 90; 90 + 40 is too wide, so the first two words form a line and the third starts the
// next.
void FreeTypeFontProvider::wrapText(const AbstractText& text, unsigned maximumWidth, std::vector<AbstractText>& lines,
    const std::string&, bool append) const
{
    if (!append)
        lines.clear();
    const unsigned spaceWidth = static_cast<unsigned>(glyphAdvance(32));
    AbstractText pending = text.empty();
    unsigned x = 0;
    for (const AbstractText& paragraph : text.split(AbstractText::Lines)) {
        const std::vector<AbstractText> words = paragraph.split(AbstractText::Words);
        for (std::size_t j = 0; j < words.size(); ++j) {
            const AbstractText& word = words[j];
            const unsigned w = static_cast<unsigned>(textWidth(word));
            // A word that ends exactly at the maximum still fits.
            if (x + w > maximumWidth) {
                if (x == 0) {
                    // Too wide on its own: a line of its own, the pending line stays.
                    lines.push_back(word);
                } else {
                    const unsigned length = pending.length();
                    // The space added after the previous word is dropped, so a wrapped line does
                    // not end in a blank.
                    if (length > 0 && pending.charAt(length - 1) == ' ')
                        pending = pending.substr(0, length - 1);
                    lines.push_back(pending);
                    pending = word;
                    x = w;
                }
            } else {
                pending = pending.concat(word);
                x += w;
            }
            if (j + 1 < words.size()) {
                pending = pending.concat(pending.space());
                x += spaceWidth;
            }
        }
        // Each paragraph ends its own line, so words are not joined across line breaks; one that
        // leaves nothing pending adds no line here.
        if (pending.length() > 0)
            lines.push_back(pending);
        pending = text.empty();
        x = 0;
    }
}
