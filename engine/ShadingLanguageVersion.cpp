/*
 * Decides whether the driver's GLSL version reaches a minimum. The reported string is cut at its
 * first space, split at the dots and compared number by number. checkGLSLSupport joins that with
 * the caller's wish and publishes the result.
 */
#include "engine/ShadingLanguageVersion.h"

#include "engine/TextureBlendSettings.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<long> versionParts(const std::string& text)
{
    std::vector<long> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        // On the last part dot is npos, and the huge count is clamped to the end of the text.
        parts.push_back(std::strtol(text.substr(start, dot - start).c_str(), nullptr, 10));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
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
    // Vectors compare part by part, so 1.5 is below 1.20 (5 < 20), and 4 is below 4.0 because it
    // is shorter.
    return !(versionParts(number) < versionParts(minimum));
}

bool checkGLSLSupport(const std::string& minimum, bool wanted)
{
    const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION);
    const std::string reported = text ? reinterpret_cast<const char*>(text) : "";
    const bool sufficient = shadingLanguageVersionSufficient(reported, minimum);
    if (!sufficient)
        logging::warning(1) << "Some functions won't be available because of missing glsl support.\n"
                            << "Your version: " << shadingLanguageVersionNumber(reported)
                            << " Necessary version: " << minimum;
    const bool on = sufficient && wanted;
    setGLSLSupported(on);
    return on;
}
