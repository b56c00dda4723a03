/*
 * Decides whether the driver's shading language is new enough for the GLSL path. The version text
 * is cut at its first blank, split at the dots and compared with the minimum one part at a time,
 * the first difference deciding. The text helpers keep no state and touch no GL; checkGLSLSupport
 * alone asks the driver and hands the outcome to setGLSLSupported.
 */
#include "engine/render/ShadingLanguageVersion.h"

#include "engine/render/TextureBlendSettings.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// Yields at least one part even for an empty text, so the first parts of two versions can be
// compared without a check.
std::vector<std::string> versionParts(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        // After the last dot the length is npos less the start, which still covers the rest of the
        // text, and substr stops at its end.
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

// The leading digits of a part, as the C library's integer conversion
// reads them (blanks and a sign first).
std::string digits(const std::string& part)
{
    std::size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i])))
        ++i;
    const std::size_t first = i;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        ++i;
    while (i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])))
        ++i;
    return part.substr(first, i - first);
}

// The first part is a whole number; the parts after it are decimal places,
// so "3.3" and "3.30" are the same version and "3.4" is newer than "3.30".
int compareParts(const std::string& a, const std::string& b, bool fraction)
{
    // Anything after the digits is dropped, so "50-core" counts as 50, and a part without digits
    // converts to 0 below.
    std::string x = digits(a), y = digits(b);
    // Zeros on the right give both parts the same number of decimal places: "4" against "30"
    // becomes 40 against 30 and is newer, while "3" against "30" becomes equal. An empty or
    // negative part is compared without this padding.
    if (fraction && !x.empty() && !y.empty() && x[0] != '-' && y[0] != '-') {
        const std::size_t width = std::max(x.size(), y.size());
        x.append(width - x.size(), '0');
        y.append(width - y.size(), '0');
    }
    const long long u = std::strtoll(x.c_str(), nullptr, 10);
    const long long v = std::strtoll(y.c_str(), nullptr, 10);
    return u < v ? -1 : (u > v ? 1 : 0);
}

bool olderThan(const std::string& version, const std::string& minimum)
{
    const std::vector<std::string> a = versionParts(version);
    const std::vector<std::string> b = versionParts(minimum);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int order = compareParts(a[i], b[i], i > 0);
        if (order != 0)
            return order < 0;
    }
    // With the shared parts equal, the version with fewer parts counts as older, so "3" does not
    // reach "3.30".
    return a.size() < b.size();
}

} // namespace

std::string shadingLanguageVersionNumber(const std::string& reported)
{
    return reported.substr(0, reported.find(' '));
}

bool shadingLanguageVersionSufficient(const std::string& reported, const std::string& minimum)
{
    const std::string number = shadingLanguageVersionNumber(reported);
    if (number.empty())
        return false;
    return !olderThan(number, minimum);
}

bool checkGLSLSupport(const std::string& minimum, bool wanted)
{
    const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION);
    // glGetString returns null when it fails, and a std::string must not be built from null. The
    // empty text then fails the check.
    const std::string reported = text ? reinterpret_cast<const char*>(text) : "";
    const bool sufficient = shadingLanguageVersionSufficient(reported, minimum);
    if (!sufficient)
        logging::warning(logging::Important)
            << "Some functions won't be available because of missing glsl support.\n"
            << "Your version: " << shadingLanguageVersionNumber(reported) << " Necessary version: " << minimum;
    // The warning above depends on the driver alone, so a path that is merely not wanted is
    // switched off silently.
    const bool on = sufficient && wanted;
    setGLSLSupported(on);
    return on;
}
