/*
 * Keeps the state that concrete input devices share: the input record, the axis tables for speed,
 * target and direction, and the suspension with its priority. Speeds are loaded from the INI store
 * under the device's name, targets and directions under a navigation mode's name, so the latter
 * can be loaded again for another mode. Both loaders build their keys from the virtual name() and
 * put a default in place of an unusable value, so the target table holds only valid record
 * indices.
 */
#include "terrain/navigation/InputDevice.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "terrain/navigation/QtCamController.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// The value of the first key present, as text; empty when neither is.
bool firstPresent(const INIFile& ini, const std::string& key, const std::string& fallbackKey, std::string& found)
{
    // Passes back the key itself, not its value, so that the caller can read the value and also
    // name the key in a warning. found is untouched when neither key exists.
    if (ini.hasKey(key)) {
        found = key;
        return true;
    }
    if (ini.hasKey(fallbackKey)) {
        found = fallbackKey;
        return true;
    }
    return false;
}

} // namespace

InputDevice::InputDevice(QtCamController* controller)
    : m_controller(controller)
{
    // Construction keeps the neutral values: the speeds are read by the
    // devices that use them (loadAxisSettings) and the mapping per mode.
}

InputDevice::~InputDevice() = default;

void InputDevice::suspend(bool on, int priority)
{
    if (on) {
        m_suspended = true;
        // Suspensions are not counted, only their highest priority is kept: after 1 and then 3, a
        // resume with 2 is ignored and one with 3 ends both.
        m_suspendPriority = std::max(m_suspendPriority, priority);
    } else if (priority >= m_suspendPriority) {
        m_suspended = false;
        m_suspendPriority = 0;
    }
}

void InputDevice::requestRedraw()
{
    // The controller is optional; without one the request is dropped.
    if (m_controller)
        m_controller->requestRedraw();
}

void InputDevice::reset()
{
    m_record = InputRecord();
}

void InputDevice::loadAxisSettings()
{
    const INIFile& ini = INIFile::instance();
    // axisCount() is virtual and may exceed the arrays, so kRecordAxes bounds the loop as well.
    for (int i = 0; i < axisCount() && i < kRecordAxes; ++i) {
        const std::string key = name() + "/AXIS_SPEED_" + std::to_string(i);
        const double value = ini.getDoubleOr(key, 1.0);
        if (!std::isfinite(value)) {
            logging::warning(logging::Normal) << "InputDevice: " << key << " is not a number; 1 is used";
            m_axisSpeed[i] = 1.0;
        } else {
            m_axisSpeed[i] = value;
        }
    }
}

void InputDevice::loadAxisMapping(const std::string& modeName)
{
    const INIFile& ini = INIFile::instance();
    const std::string prefix = modeName + "/" + name();
    for (int i = 0; i < axisCount() && i < kRecordAxes; ++i) {
        const std::string index = std::to_string(i);
        std::string key;
        // Starting from the identity drops the mapping of a previously loaded mode when this one
        // has no key or a refused value.
        m_axisMap[i] = i;
        if (firstPresent(ini, prefix + "-MAPAXIS_" + index, prefix + "-MAPAXIS" + index, key)) {
            const std::string text = ini.getString(key);
            bool ok = false;
            const int value = QString::fromStdString(text).trimmed().toInt(&ok);
            if (!ok || value < 0 || value >= kRecordAxes)
                logging::warning(logging::Normal)
                    << "InputDevice: " << key << " = '" << text << "' is not an axis 0 to " << kRecordAxes - 1
                    << "; axis " << i << " keeps its own place";
            else
                m_axisMap[i] = value;
        }
        m_axisDirection[i] = 1.0;
        if (firstPresent(ini, prefix + "-AXISDIR_" + index, prefix + "-AXISDIR" + index, key)) {
            const std::string text = ini.getString(key);
            bool ok = false;
            // The conversion can accept texts such as "inf" or "nan", so ok alone does not prove a
            // finite factor.
            const double value = QString::fromStdString(text).trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(value))
                logging::warning(logging::Normal)
                    << "InputDevice: " << key << " = '" << text << "' is not a number; 1 is used";
            else
                m_axisDirection[i] = value;
        }
    }
}
