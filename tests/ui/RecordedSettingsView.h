#pragma once
// A stand-in for the 3D view behind the settings entries.

#include "terrain/widget/SettingsCallbacks.h"

#include <QString>

#include <string>
#include <vector>

namespace uitest {

// The view's side of the settings entries: values the dialog reads, and
// every setter call recorded as "name value".
struct RecordedView {
    float pixelError = 2.0f;
    bool progressive = true;
    float eyeSeparation = 25.0f;
    float focalLength = 580.0f;
    int format = 2;
    int infoType = 3;
    int heightDatum = 3;
    std::vector<std::string> calls;

    void install()
    {
        ViewSettingsEntries& t = SettingsCallbacks::instance().view;
        t.owner = this;
        t.pixelError = [this] { return pixelError; };
        t.progressiveRendering = [this] { return progressive; };
        t.eyeSeparation = [this] { return eyeSeparation; };
        t.focalLength = [this] { return focalLength; };
        t.osdFormat = [this] { return format; };
        t.osdInfoType = [this] { return infoType; };
        t.osdHeightDatum = [this] { return heightDatum; };
        t.setPixelError = [this](float v) { record("setPixelError", v, pixelError); };
        t.setProgressiveRendering = [this](bool v) { record("setProgressiveRendering", v, progressive); };
        t.setEyeSeparation = [this](float v) { record("setEyeSeparation", v, eyeSeparation); };
        t.setFocalLength = [this](float v) { record("setFocalLength", v, focalLength); };
        t.setOsdFormat = [this](int v) { record("setOsdFormat", v, format); };
        t.setOsdInfoType = [this](int v) { record("setOsdInfoType", v, infoType); };
        t.setOsdHeightDatum = [this](int v) { record("setOsdHeightDatum", v, heightDatum); };
    }
    static void uninstall() { SettingsCallbacks::instance().view = ViewSettingsEntries(); }
    template <typename T> void record(const char* name, T value, T& field)
    {
        calls.push_back(std::string(name) + " " + QString::number(value).toStdString());
        field = value;
    }
};

} // namespace uitest
