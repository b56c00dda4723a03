#pragma once
// Camera definition files of the camera model tests, also the seeds of the
// fuzz target camera_definition (fuzz/CameraDefinitionSeeds.cpp writes them).

#include <string>
#include <utility>
#include <vector>

namespace cameradefinitions {

// Every value of "UltraCam Xp" serial 1234, of "UltraCam D" without serial
// and of "DigiCAM Oblique" serial 147, in sections and as full keys.
inline const char* complete()
{
    return "# calibrated cameras of the survey\n"
           "DigiCAM Oblique.147.rotAngle=90\n"
           "DigiCAM Oblique.147.principalPointX=-0.1\n"
           "DigiCAM Oblique.147.principalPointY=0.1\n"
           "DigiCAM Oblique.147.focalLength=82\n"
           "[UltraCam Xp]\n"
           "focalWidth = 103.5\n"
           "focalHeight = 67.5\n"
           "[UltraCam Xp.1234]\n"
           "rotAngle = 180\n"
           "principalPointX = 0.25\n"
           "principalPointY = -0.5\n"
           "focalLength = 101.0\n"
           "[UltraCam D]\n"
           "focalWidth = 100\n"
           "focalHeight = 60\n"
           "rotAngle = 0\n"
           "principalPointX = 0\n"
           "principalPointY = 0\n"
           "focalLength = 100\n"
           "[DigiCAM Oblique]\n"
           "focalWidth=49.056\n"
           "focalHeight=36.792\n"
           "[other]\n"
           "ignored = yes\n";
}

// "UltraCam Xp" without its sensor width.
inline const char* withoutFocalWidth()
{
    return "[UltraCam Xp]\n"
           "focalHeight = 67.5\n"
           "[UltraCam Xp.1234]\n"
           "rotAngle = 180\n"
           "principalPointX = 0.25\n"
           "principalPointY = -0.5\n"
           "focalLength = 101.0\n"
           "[UltraCam Xp.77]\n"
           "rotAngle = 0\n"
           "principalPointX = 0\n"
           "principalPointY = 0\n"
           "focalLength = 99.0\n";
}

// A focal length that is no number.
inline const char* nonNumeric()
{
    return "[UltraCam Xp]\n"
           "focalWidth = 103.5\n"
           "focalHeight = 67.5\n"
           "[UltraCam Xp.1234]\n"
           "rotAngle = 180\n"
           "principalPointX = 0.25\n"
           "principalPointY = -0.5\n"
           "focalLength = hundred\n";
}

// A line that is no key and value.
inline const char* brokenLine()
{
    return "[UltraCam Xp]\nfocalWidth 103.5\n";
}

// A zero focal length and an infinite sensor height.
inline const char* unusableValues()
{
    return "[UltraCam D]\nfocalWidth = 100\nfocalHeight = inf\nrotAngle = 0\nprincipalPointX = 0\n"
           "principalPointY = 0\nfocalLength = 0\n";
}

inline std::vector<std::pair<std::string, std::string>> all()
{
    return { { "complete.ini", complete() }, { "without_focal_width.ini", withoutFocalWidth() },
        { "non_numeric.ini", nonNumeric() }, { "broken_line.ini", brokenLine() },
        { "unusable_values.ini", unusableValues() } };
}

} // namespace cameradefinitions
