#pragma once
// The functions through which the settings dialog reaches the 3D view and
// the main window without knowing their types, each of its own signature,
// empty until its owner assigns it:
//
//   SettingsCallbacks::instance().fullscreenChanged = [this](bool full) { getFullscreenChange(full); };
//   if (const auto& changed = SettingsCallbacks::instance().fullscreenChanged) changed(true);
//
// The view's settings are one record (view), assigned and cleared together
// by the view that registered them (owner, through an OwnedHook): a second
// view's entries replace the first's, the first view going leaves them
// alone, and the second going gives them back to the first.
//
// GUI thread only.

#include <QString>

#include <functional>

// The 3D view's settings as the dialog reads and writes them.
struct ViewSettingsEntries {
    const void* owner = nullptr;
    std::function<float()> pixelError;
    std::function<bool()> progressiveRendering;
    std::function<float()> eyeSeparation;
    std::function<float()> focalLength;
    // The position display's format, info type and height datum codes.
    std::function<int()> osdFormat;
    std::function<int()> osdInfoType;
    std::function<int()> osdHeightDatum;
    std::function<void(float)> setPixelError;
    std::function<void(bool)> setProgressiveRendering;
    std::function<void(float)> setEyeSeparation;
    std::function<void(float)> setFocalLength;
    std::function<void(int)> setOsdFormat;
    std::function<void(int)> setOsdInfoType;
    std::function<void(int)> setOsdHeightDatum;

    // Whether every entry is there.
    bool complete() const
    {
        return pixelError && progressiveRendering && eyeSeparation && focalLength && osdFormat && osdInfoType
            && osdHeightDatum && setPixelError && setProgressiveRendering && setEyeSeparation && setFocalLength
            && setOsdFormat && setOsdInfoType && setOsdHeightDatum;
    }
};

class SettingsCallbacks {
public:
    // Made on first use, never destroyed.
    static SettingsCallbacks& instance();

    // The main window: its full-screen state changed.
    std::function<void(bool)> fullscreenChanged;
    // The 3D view's settings.
    ViewSettingsEntries view;
    // The description page: its current text, display a page, set its HTML,
    // its argument-less operation.
    std::function<QString()> descriptionText;
    std::function<void(QString)> displayPage;
    std::function<void(QString)> setHtml;
    std::function<void()> descriptionAction;

private:
    SettingsCallbacks() = default;
};
