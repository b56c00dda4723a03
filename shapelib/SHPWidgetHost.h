#pragma once
// What the shape widget asks of the 3-D view it serves and of the parts of
// the program above the vector layer, without including them: the view
// implements SHPWidgetHost (the engine widget does), the main window fills
// the process-wide record of part makers before it makes the shape widget.
//
//   shp::shapeWidgetParts().makeHeightProfile = [] { return new HeightProfileWidget; };
//   shapeWidget->setEngineWidget(engineWidget);   // an SHPWidgetHost
//
// An empty maker means the part is not in this build; the shape widget then
// goes without it. GUI thread only.

#include <functional>
#include <memory>

class BlendingState;
class HeightQuery;
class QObject;
class QString;
class QTabWidget;
class QWidget;

namespace shp {

class SHPWidgetHost {
public:
    virtual ~SHPWidgetHost() = default;
    // The view as the receiver of the blending slots
    // setTextureBlending(int) and setTextureBlendingChannels(std::string,std::string).
    virtual QObject* shapeHostObject() = 0;
    // The view's terrain height query, or null.
    virtual HeightQuery* shapeHostHeightQuery() = 0;
    // The terrain's height range at a scene point (cartesian); false when
    // nothing is known there.
    virtual bool shapeHostHeightRange(const double scenePoint[3], float& minHeight, float& maxHeight) = 0;
    // The camera controller (the follow-path player's mode source), or null.
    virtual QObject* shapeHostCameraController() = 0;
    // Asks the view for a new frame.
    virtual void shapeHostRequestRedraw() = 0;
    // Picking: the 3-D view's size in pixels; suspends or resumes the
    // camera controller's mouse navigation (while an object's menu is
    // open); whether the controller is navigating (a device active or a
    // mode animating), when hovering waits.
    virtual void shapeHostViewSize(int& width, int& height)
    {
        width = 0;
        height = 0;
    }
    virtual void shapeHostSuspendMouse(bool) { }
    virtual bool shapeHostNavigating() { return false; }
    // Makes the view's GL context current for a picking pass.
    virtual void shapeHostMakeCurrent() { }
};

struct SHPWidgetParts {
    // The height-profile panel (a widget with the signals autoHidden(bool)
    // and Shown()); the shape widget's frame takes it.
    std::function<QWidget*()> makeHeightProfile;
    // The follow-path player with its INI prefix and button set (bits:
    // 0x01 play, 0x02 stop, 0x04 pause, 0x08 rewind, 0x10 fast forward,
    // 0x40 options).
    std::function<QWidget*(const QString& iniPrefix, unsigned buttons)> makeFollowPathPlayer;
    // Gives the player its height profile and mode source (each may be null).
    std::function<void(QWidget* player, QWidget* profile, QObject* modeSource)> bindFollowPathPlayer;
    // Registers the program's GPX driver with OGR over the heights (run
    // once per process).
    std::function<void(HeightQuery* heights)> registerGpxDriver;
    // The view of the web-service tab inside the tab widget, for the host's
    // camera; null: no tab.
    std::function<QWidget*(QTabWidget* tabs, SHPWidgetHost* host)> makeWebserviceView;
    // The blending panel's description: a view added to the tabs as the tab
    // "Blending", filled by a controller of the state with the slot
    // channelChanged(std::string,std::string), which the chooser drives.
    // Returns the controller (owned by the view), null: no description.
    std::function<QObject*(QTabWidget* tabs, std::shared_ptr<BlendingState> state)> makeBlendingDescription;
};

// The process-wide record, empty until the main window fills it.
SHPWidgetParts& shapeWidgetParts();

} // namespace shp
