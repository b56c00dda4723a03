/*
 * The free functions search the installed fonts on disk anew on each call and turn names into
 * paths or folders, giving an empty string when a file is absent. The two fakes stand in for the
 * mapper's scanner and for a real glyph provider, so that mapping and atlas code can run on input
 * the test spells out. In the provider, the glyph table is the source and the bitmaps are derived
 * from it by a refresh, while the measuring methods read the table directly.
 */
#pragma once
// What the font tests share: the installed font files, a mapper scanner
// that lists given files, a scripted glyph provider for the allocator, and
// a catcher of log lines.

#include "foundation/AbstractText.h"
#include "foundation/Log.h"
#include "overlaylib/FontMapper.h"
#include "overlaylib/FontProvider.h"

#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fonttest {

// The installed file of that name below the system's font folder ("" when absent).
inline std::string fontFile(const std::string& name)
{
    namespace fs = std::filesystem;
    // With the error code passed in, a missing or unreadable folder ends the loop instead of
    // throwing. Directory order is unspecified, so with several files of one name any of them may
    // be returned.
    std::error_code ec;
    for (fs::recursive_directory_iterator it("/usr/share/fonts", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == name)
            return it->path().string();
    return std::string();
}

inline std::string sansRegular() { return fontFile("LiberationSans-Regular.ttf"); }
inline std::string sansBold() { return fontFile("LiberationSans-Bold.ttf"); }
// An absent file gives an empty path, whose parent is empty too, so the result is "" and nothing
// throws.
inline std::string dejaVuFolder() { return std::filesystem::path(fontFile("DejaVuSans.ttf")).parent_path().string(); }
inline std::string liberationFolder() { return std::filesystem::path(sansRegular()).parent_path().string(); }

// Lists, for each folder, the files given for it (whatever the patterns).
class ListScanner : public FontMapper::FileScanner {
public:
    explicit ListScanner(std::map<std::string, std::vector<std::string>> files)
        : m_files(std::move(files))
    {
    }
    void scan(const std::string& folder, const std::string&, std::vector<std::string>& files, bool append) override
    {
        // A folder not in the map adds nothing, but without append the list is still emptied. The
        // key must equal the folder string exactly.
        if (!append)
            files.clear();
        auto it = m_files.find(folder);
        if (it != m_files.end())
            files.insert(files.end(), it->second.begin(), it->second.end());
    }

private:
    std::map<std::string, std::vector<std::string>> m_files;
};

// Writes warnings up to the level and errors to stderr and catches them.
class CapturedLog : public testsupport::CapturedLog {
public:
    explicit CapturedLog(unsigned level = 100)
        : testsupport::CapturedLog(level)
    {
    }
};

// A provider whose glyphs the test sets: each code a filled w x h block
// of one value (0 = a glyph without bitmap).
class ScriptedProvider : public FontProvider {
public:
    struct Glyph {
        int width = 0;
        int height = 0;
        unsigned char value = 0;
        int advance = 0;
    };
    // The bitmaps stay empty until the first refresh, so every code has a null bitmap before that.
    explicit ScriptedProvider(unsigned count)
        : glyphs(count)
    {
    }
    void setGlyph(unsigned code, int width, int height, unsigned char value)
    {
        // The code is not checked and must be below the count. The advance leaves one pixel after
        // the block.
        glyphs[code] = { width, height, value, width + 1 };
        refresh();
    }
    // Rebuilds every bitmap, so pointers handed out earlier become invalid. Call it after editing
    // the glyph table directly, or sizes and bitmaps disagree.
    void refresh()
    {
        bitmaps.assign(glyphs.size(), {});
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const Glyph& g = glyphs[i];
            // Rounds up to a multiple of 4: width 5 gives 8, width 8 stays 8. The padding bytes
            // keep the value 0.
            const int pitch = (g.width + 3) & ~3;
            std::vector<unsigned char>& b = bitmaps[i];
            b.assign(static_cast<std::size_t>(pitch) * g.height, 0);
            for (int r = 0; r < g.height; ++r)
                for (int c = 0; c < g.width; ++c)
                    b[static_cast<std::size_t>(r * pitch + c)] = g.value;
        }
    }

    void setResolution(unsigned, unsigned) override {}
    unsigned resolutionX() const override { return 72; }
    unsigned resolutionY() const override { return 72; }
    void initialize() override {}
    unsigned glyphCount() const override { return static_cast<unsigned>(glyphs.size()); }
    bool selectFont(const std::string&, unsigned, unsigned) override { return false; }
    std::string fontName() const override { return "Scripted"; }
    unsigned fontSize() const override { return 20; }
    unsigned fontStyle() const override { return 0; }
    float fontScale() const override { return 1.0f; }
    int ascenderPlusDescender() const override { return 24; }
    // Codes past the table measure 0; no substitute glyph steps in.
    int glyphHeight(unsigned code) const override { return code < glyphs.size() ? glyphs[code].height : 0; }
    int glyphWidth(unsigned code) const override { return code < glyphs.size() ? glyphs[code].width : 0; }
    // Must stay the same formula as in refresh, or readers would step through the rows wrongly.
    int glyphPitch(unsigned code) const override { return (glyphWidth(code) + 3) & ~3; }
    int maxGlyphWidth() const override
    {
        int m = 0;
        for (const Glyph& g : glyphs)
            m = std::max(m, g.width);
        return m;
    }
    int maxGlyphHeight() const override
    {
        int m = 0;
        for (const Glyph& g : glyphs)
            m = std::max(m, g.height);
        return m;
    }
    int ascender() const override { return 18; }
    int glyphLeft(unsigned) const override { return 1; }
    // The top equals the height, so each block stands on the baseline.
    int glyphTop(unsigned code) const override { return glyphHeight(code); }
    int glyphAdvance(unsigned code) const override { return code < glyphs.size() ? glyphs[code].advance : 0; }
    const unsigned char* glyphBitmap(unsigned code) const override
    {
        // Null means a zero width or height, or a code without a bitmap entry; a sized glyph of
        // value 0 still has a buffer of zeros.
        return code < bitmaps.size() && !bitmaps[code].empty() ? bitmaps[code].data() : nullptr;
    }
    int textWidth(const AbstractText&) const override { return 0; }
    int maxTextHeight(const std::string&) const override { return 0; }
    void wrapText(const AbstractText&, unsigned, std::vector<AbstractText>&, const std::string&, bool) const override
    {
    }

    std::vector<Glyph> glyphs;
    std::vector<std::vector<unsigned char>> bitmaps;
};

} // namespace fonttest
