#pragma once
// What the engine widget keeps in the per-user settings: its graphic and
// browser options, the camera and the follow-path view distance. The widget
// installs save() as the settings store's save hook and calls restore() when
// it sets up its start view.
//
// Groups and keys, each written when its bit of the store's mask is set:
//   "GraphicSettings": "PixelError" (0x100), "ProgressiveRendering" (0x200),
//                      "EyeSeparation", "FocalLength" (0x400),
//                      "OSDFormat", "OSDInfoType" (0x8)
//   "BrowserSettings": "ShowMap" (0x1), "ShowControlPanel" (0x2),
//                      "ShowCompass" (0x4), "ShowOSD" (0x8)
//   "Camera" (0x20):   "UpVector", "Position", "LookAt" (vector text form)
//   "FollowPath":      "ViewDistance" (0x80, from FOLLOW_PATH/VIEW_DISTANCE)
// "Camera/ResetUpVector", "ResetPosition" and "ResetLookAt" are read by the
// camera reset and written by nobody.
//
// GUI thread only.

#include "foundation/Vector.h"

#include <optional>
#include <string>

class QSettings;
class QString;

struct EngineWidgetSettings {
    float pixelError = 2.0f;
    bool progressiveRendering = true;
    float eyeSeparation = 100.0f;
    float focalLength = 1000.0f;
    int osdFormat = 1;
    int osdInfoType = 2;
    bool showMap = true;
    bool showControlPanel = true;
    bool showCompass = true;
    bool showOsd = true;
    Vector3d upVector { 0.0, 0.0, 1.0 };
    Vector3d position;
    // The terrain point under the centre of the view; empty when none is hit.
    std::optional<Vector3d> lookAt;
    // The name of the current navigation mode; nothing is saved or restored
    // while it is "NM_BENCHMARK", so benchmark flights leave no trace.
    std::string navigationMode;

    // The save hook. Removes the keys of its own that the mask no longer
    // selects and writes those it selects; keys of other parts stay. A
    // missing look-at point is logged as "Could not save LookAt" and its key
    // removed.
    void save(QSettings& settings, int mask) const;

    // Takes every key of its own that is present; "ProgressiveRendering" only
    // when the network is not active. Unreadable vectors are skipped.
    void restore(QSettings& settings, bool networkActive);

    // Whether the key (with its group, "Camera/Position") is one that save()
    // writes.
    static bool isOwnKey(const QString& key);
};
