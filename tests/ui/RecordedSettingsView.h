#pragma once
// A stand-in for the 3D view behind the numbered settings entries 1-14.

#include "terrain/ui/SettingsCallbacks.h"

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
        SettingsCallbacks& t = SettingsCallbacks::instance();
        t.assign<float()>(1, [this] { return pixelError; });
        t.assign<bool()>(2, [this] { return progressive; });
        t.assign<float()>(3, [this] { return eyeSeparation; });
        t.assign<float()>(4, [this] { return focalLength; });
        t.assign<int()>(5, [this] { return format; });
        t.assign<int()>(6, [this] { return infoType; });
        t.assign<int()>(7, [this] { return heightDatum; });
        t.assign<void(float)>(8, [this](float v) { record("setPixelError", v, pixelError); });
        t.assign<void(bool)>(9, [this](bool v) { record("setProgressiveRendering", v, progressive); });
        t.assign<void(float)>(10, [this](float v) { record("setEyeSeparation", v, eyeSeparation); });
        t.assign<void(float)>(11, [this](float v) { record("setFocalLength", v, focalLength); });
        t.assign<void(int)>(12, [this](int v) { record("setOsdFormat", v, format); });
        t.assign<void(int)>(13, [this](int v) { record("setOsdInfoType", v, infoType); });
        t.assign<void(int)>(14, [this](int v) { record("setOsdHeightDatum", v, heightDatum); });
    }
    static void uninstall()
    {
        for (int slot = 1; slot <= 14; ++slot)
            SettingsCallbacks::instance().clear(slot);
    }
    template <typename T> void record(const char* name, T value, T& field)
    {
        calls.push_back(std::string(name) + " " + QString::number(value).toStdString());
        field = value;
    }
};

} // namespace uitest
