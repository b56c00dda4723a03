#pragma once
// What the engine-widget picture tests share: the start view over the
// generated relief, showing the widget, reading its frames back and judging
// what they show.

#include "tests/config/IniScope.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <string>

class Camera;

namespace widgetpicture {

// Seen from the south at 9 km, looking north over the relief's centre.
inline void setSouthView(configtest::IniScope& ini)
{
    ini.set("START_CAMERA_UTM_ZONE", "32");
    ini.set("START_CAMERA_POSITION", "(600000, 5188000, 9000)");
    ini.set("START_POI_POSITION", "(600000, 5207000, 1500)");
    ini.set("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");
}

// Shows the widget at 320 x 240 and waits until the display exposes it.
inline bool showExposed(QWidget& widget)
{
    widget.resize(320, 240);
    widget.show();
    return QTest::qWaitForWindowExposed(&widget, 10000);
}

// Reads frames back: at the rendering effect's "swap" step (onStep, for
// its trace hook) or when the widget reports the frame's camera (onFrame).
struct FrameGrabber {
    explicit FrameGrabber(QWidget& w)
        : widget(w)
    {
    }
    void onStep(const char* step)
    {
        if (std::string(step) == "swap")
            grab();
    }
    void onFrame(const Camera&) { grab(); }
    void grab()
    {
        last = testsupport::readBackBuffer(widget.width(), widget.height());
        ++frames;
    }
    QWidget& widget;
    QImage last;
    int frames = 0;
};

inline bool isDark(QColor c)
{
    return c.red() < 16 && c.green() < 16 && c.blue() < 16;
}

inline bool isWhite(QColor c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

// Share of the lower half's pixels for which the test holds.
template <typename Test> double lowerHalfShare(const QImage& picture, Test test)
{
    int count = 0;
    for (int y = picture.height() / 2; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += test(QColor(picture.pixel(x, y))) ? 1 : 0;
    return double(count) / (picture.width() * (picture.height() - picture.height() / 2));
}

// Share of the lower half's pixels showing terrain (not the dark sky).
inline double terrainShare(const QImage& picture)
{
    return lowerHalfShare(picture, [](QColor c) { return !isDark(c); });
}

} // namespace widgetpicture
