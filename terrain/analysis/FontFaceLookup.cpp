/*
 * Asks fontconfig for the closest face and then judges whether that answer really belongs to the
 * requested name. findFontFace() prepares up to two readings of the name and passes each to
 * known(), which accepts or rejects what match() brought. match() builds the pattern, with
 * addStyle() adding weight and slant, and copies the result into a Face. Nothing is cached: one
 * lookup can cost four fontconfig matches.
 */
#include "terrain/analysis/FontFaceLookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>

namespace fontfacelookup {

struct Face {
    std::string file;
    std::string family;
    int index = 0;
};

// Makes names comparable: "Semi-Bold", "semi_bold" and "Semi Bold" all become "semibold". The cast
// to unsigned char is needed because std::tolower() is undefined for negative values.
std::string lowered(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '-' && c != '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Weight and slant for a style word of a PostScript name ("Black",
// "BoldItalic"); the style itself is also handed to fontconfig.
void addStyle(FcPattern* pattern, const std::string& style)
{
    if (style.empty())
        return;
    const std::string s = lowered(style);
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
    int weight = -1;
    // The order matters: "extrabold" and "semibold" contain "bold", so they are tested before it.
    if (s.find("black") != std::string::npos || s.find("heavy") != std::string::npos)
        weight = FC_WEIGHT_BLACK;
    else if (s.find("extrabold") != std::string::npos || s.find("ultrabold") != std::string::npos)
        weight = FC_WEIGHT_EXTRABOLD;
    else if (s.find("semibold") != std::string::npos || s.find("demibold") != std::string::npos)
        weight = FC_WEIGHT_DEMIBOLD;
    else if (s.find("bold") != std::string::npos)
        weight = FC_WEIGHT_BOLD;
    else if (s.find("medium") != std::string::npos)
        weight = FC_WEIGHT_MEDIUM;
    else if (s.find("light") != std::string::npos)
        weight = FC_WEIGHT_LIGHT;
    else if (s.find("thin") != std::string::npos)
        weight = FC_WEIGHT_THIN;
    // Zero is a valid weight in fontconfig (FC_WEIGHT_THIN), hence -1 for "no weight word".
    if (weight >= 0)
        FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    if (s.find("italic") != std::string::npos)
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    else if (s.find("oblique") != std::string::npos)
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_OBLIQUE);
}

bool match(const std::string& family, const std::string& style, Face* face)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    addStyle(pattern, style);
    // FcFontMatch() expects both substitutions to have been applied to the pattern, the
    // configuration's first and then the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    // A face that is found proves little, since fontconfig answers unknown families with a
    // substitute; known() sorts those out.
    if (!found)
        return false;
    bool ok = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
        // The strings belong to the found pattern, so they are copied before it is destroyed.
        face->file = reinterpret_cast<const char*>(file);
        FcChar8* foundFamily = nullptr;
        if (FcPatternGetString(found, FC_FAMILY, 0, &foundFamily) == FcResultMatch && foundFamily)
            face->family = reinterpret_cast<const char*>(foundFamily);
        int index = 0;
        if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch)
            face->index = index;
        ok = true;
    }
    FcPatternDestroy(found);
    return ok;
}

bool known(const std::string& family, const std::string& style, Face* face)
{
    if (family.empty() || !match(family, style, face))
        return false;
    if (lowered(face->family) == lowered(family))
        return true;
    // What fontconfig gives a family it does not know at all, in the same
    // style.
    Face general;
    // Without a general default there is nothing to compare with, and the face is accepted.
    if (!match("velmarok-unknown-family", style, &general))
        return true;
    // The index counts too, because one font collection file can hold several faces.
    return general.file != face->file || general.index != face->index;
}

} // namespace fontfacelookup

bool findFontFace(const std::string& name, std::string* file, int* faceIndex)
{
    if (name.empty() || !FcInit())
        return false;
    std::string asFamily = name;
    std::replace(asFamily.begin(), asFamily.end(), '-', ' ');
    fontfacelookup::Face face;
    bool found = fontfacelookup::known(asFamily, std::string(), &face);
    if (!found) {
        const size_t hyphen = name.rfind('-');
        // Both parts must be non-empty: "-Bold" and "Arial-" are not split.
        if (hyphen != std::string::npos && hyphen > 0 && hyphen + 1 < name.size())
            found = fontfacelookup::known(name.substr(0, hyphen), name.substr(hyphen + 1), &face);
    }
    if (!found)
        return false;
    // The outputs are written only on success, and either may be null.
    if (file)
        *file = face.file;
    if (faceIndex)
        *faceIndex = face.index;
    return true;
}
