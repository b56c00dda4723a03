#pragma once
// The source of glyphs: renders the character codes 0 .. glyphCount()-1 of
// one font at one pixel size into 8-bit coverage bitmaps with metrics, keeps
// every set it rendered and answers measuring questions about the current
// one. fontSelected is emitted whenever a set becomes current.
//
// Codes are bytes of narrow text (Latin-1) or characters of wide text. A
// code at or beyond the glyph count is measured like code 20, the glyph the
// renderer draws for it; when the set has no code 20 either, it measures 0.
//
// GUI thread only.

#include "foundation/Callback.h"

#include <string>
#include <vector>

class AbstractText;

class FontProvider {
public:
    FontProvider();
    FontProvider(const FontProvider&) = delete;
    FontProvider& operator=(const FontProvider&) = delete;
    virtual ~FontProvider();

    virtual void setResolution(unsigned x, unsigned y) = 0;
    virtual unsigned resolutionX() const = 0;
    virtual unsigned resolutionY() const = 0;
    virtual void initialize() = 0;
    virtual unsigned glyphCount() const = 0;
    // Makes the best matching font current; true when its glyphs were
    // rendered before.
    virtual bool selectFont(const std::string& family, unsigned size, unsigned style) = 0;
    virtual std::string fontName() const = 0;
    virtual unsigned fontSize() const = 0;
    virtual unsigned fontStyle() const = 0;
    virtual float fontScale() const = 0;
    virtual int ascenderPlusDescender() const = 0;
    virtual int glyphHeight(unsigned code) const = 0;
    virtual int glyphWidth(unsigned code) const = 0;
    virtual int glyphPitch(unsigned code) const = 0;
    virtual int maxGlyphWidth() const = 0;
    virtual int maxGlyphHeight() const = 0;
    virtual int ascender() const = 0;
    virtual int glyphLeft(unsigned code) const = 0;
    virtual int glyphTop(unsigned code) const = 0;
    virtual int glyphAdvance(unsigned code) const = 0;
    // glyphHeight rows of glyphPitch bytes; null for an empty glyph.
    virtual const unsigned char* glyphBitmap(unsigned code) const = 0;
    virtual int textWidth(const AbstractText& text) const = 0;
    virtual int maxTextHeight(const std::string& text) const = 0;
    // Breaks text into lines no wider than maximumWidth where words allow;
    // words are split at blanks and tabs whatever separators holds.
    virtual void wrapText(const AbstractText& text, unsigned maximumWidth, std::vector<AbstractText>& lines,
        const std::string& separators, bool append) const
        = 0;

    Callback1<FontProvider*>::Signal fontSelected;
};
