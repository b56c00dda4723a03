#pragma once
// What the navigation and engine-widget tests share: a log capture, a
// scripted input device, a scripted navigation mode that records what the
// controller does to it, and per-user settings kept in a scratch folder.

#include "config/UserSettingsStore.h"
#include "foundation/Log.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/QtTestApplication.h"

#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace navtest {

// A first member of a fixture, so that the application exists before the
// members after it (widgets, settings) are made.
struct ApplicationFirst {
    ApplicationFirst() { testsupport::qtApplication(); }
};

// Catches standard error with both log thresholds at the given level.
class CapturedLog : public testsupport::CapturedLog {
public:
    explicit CapturedLog(unsigned level = 50)
        : testsupport::CapturedLog(level)
    {
    }
};

// The per-user settings (the user's axis speeds) in a scratch folder.
class UserSettingsScope {
public:
    UserSettingsScope()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path());
        UserSettingsStore::create("VelmarokTest", "Navigation");
    }
    ~UserSettingsScope() { UserSettingsStore::destroy(); }

private:
    QTemporaryDir m_home;
};

// A device whose next poll returns the prepared record; held = active.
class ScriptedDevice : public InputDevice {
public:
    explicit ScriptedDevice(std::string name)
        : m_name(std::move(name))
    {
    }
    std::string name() const override { return m_name; }
    void poll(InputRecord& record) override
    {
        ++polls;
        record = next;
        if (!held)
            next = InputRecord();
    }
    bool isActive() const override { return held; }
    void setAvailable(bool on) { m_available = on; }
    void loadAxisMapping(const std::string& modeName) override { mappings.push_back(modeName); }
    void suspend(bool on, int priority) override { suspensions.push_back({ on, priority }); }
    void setEnabled(bool on) override { enabled = on; }
    void resize(int width, int height) override { size = { width, height }; }
    bool isUnderCursor() const override { return underCursor; }

    InputRecord next;
    bool held = false;
    int polls = 0;
    std::vector<std::string> mappings;
    std::vector<std::pair<bool, int>> suspensions;
    bool enabled = false;
    std::pair<int, int> size { 0, 0 };
    bool underCursor = false;

private:
    std::string m_name;
};

// What happened to the scripted modes, in order ("NM_POI activate 1", ...).
inline std::vector<std::string>& journal()
{
    static std::vector<std::string> entries;
    return entries;
}

class ScriptedMode : public ControlMode {
public:
    ScriptedMode(std::string name, bool temporary = false)
        : m_name(std::move(name))
        , m_temporary(temporary)
    {
    }
    ~ScriptedMode() override { journal().push_back(m_name + " destroyed"); }
    std::string name() const override { return m_name; }
    bool isTemporary() const override { return m_temporary; }
    bool activate(bool interactive) override
    {
        journal().push_back(m_name + " activate " + (interactive ? "1" : "0"));
        return !refuse;
    }
    void deactivate(bool removing) override
    {
        journal().push_back(m_name + " deactivate " + (removing ? "1" : "0"));
    }
    void updateCamera() override
    {
        ++updates;
        lastAxis0 = axisSpeed(0);
        if (animatingFrames > 0)
            --animatingFrames;
    }
    bool isAnimating() override { return animatingFrames > 0; }
    void setCameraView(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
        double uz) override
    {
        eye = { ex, ey, ez };
        target = { tx, ty, tz };
        up = { ux, uy, uz };
        ++views;
    }
    void lookNorth() override { journal().push_back(m_name + " lookNorth"); }
    void returnCancelled() override { journal().push_back(m_name + " return cancelled"); }
    void flyTo(const GeodCoordd& to, double height, double distance, int option) override
    {
        journal().push_back(m_name + " flyTo " + std::to_string(to.lat) + " " + std::to_string(to.lon) + " "
            + std::to_string(int(height)) + " " + std::to_string(int(distance)) + " " + std::to_string(option));
    }

    bool refuse = false;
    int animatingFrames = 0;
    int updates = 0;
    int views = 0;
    double lastAxis0 = 0.0;
    Vector3d eye, target, up;

private:
    std::string m_name;
    bool m_temporary;
};

} // namespace navtest
