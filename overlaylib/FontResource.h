#pragma once
// The renderer's side of one glyph set: where each character code's glyph
// lies in a texture and how it is placed on a line.

#include <cstdint>

class FontDescriptor;

struct GlyphRecord {
    unsigned texture = 0; // GL texture name
    float s0 = 0.0f;
    float t0 = 0.0f;
    float s1 = 0.0f;
    float t1 = 0.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t advance = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
};

class FontResource {
public:
    // The code whose glyph is drawn for codes beyond the table.
    static constexpr unsigned kSubstituteCode = 20;

    virtual unsigned glyphCount() const = 0;
    virtual const FontDescriptor& descriptor() const = 0;
    virtual GlyphRecord* records() = 0;
    virtual const GlyphRecord* records() const = 0;
    virtual std::int32_t textureBytes() const = 0;
    virtual std::int32_t ascender() const = 0;
    // The record of the code, or null beyond the table.
    virtual const GlyphRecord* glyphRecord(unsigned code) const = 0;
    // The record of the code; beyond the table that of code 20 (null when
    // the table has no code 20 either).
    virtual const GlyphRecord* glyph(unsigned code) const = 0;

protected:
    ~FontResource() = default;
};
