#pragma once
// Whether the driver's shading language is new enough for the GLSL terrain
// surfaces. The version text the GL reports may carry vendor words after a
// blank ("4.60 NVIDIA 535.1") or none at all ("4.50", as Mesa reports it):
// the version is the text up to the first blank, or the whole text. Versions
// compare as numbers: the first part is a whole number, the parts after it
// decimal places, so "3.3" equals "3.30" and "3.4" is newer than "3.30".
//
// GL thread only for checkGLSLSupport (it reads the current context).

#include <string>

// The version number part of a reported version text ("" for "").
std::string shadingLanguageVersionNumber(const std::string& reported);
// True when the reported version's number is present and not older than
// the minimum.
bool shadingLanguageVersionSufficient(const std::string& reported, const std::string& minimum);

// Decides the GLSL path for the current context: on when the driver's
// version is sufficient and the path is wanted. Publishes the decision
// (setGLSLSupported) and returns it; a driver too old (or reporting no
// version) gets a warning of level 1 naming both versions.
bool checkGLSLSupport(const std::string& minimum = "3.30", bool wanted = true);
