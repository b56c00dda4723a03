/*
 * Copies the widget's options between the record and a QSettings store. save() first drops the
 * keys in kOwnKeys whose mask bit is clear, then writes the selected ones group by group.
 * restore() overwrites a field when its key is present, so the others keep their current values.
 * Vectors travel as text through vectorText and readVector, and neither direction does anything in
 * benchmark mode.
 */
#include "config/EngineWidgetSettings.h"

#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "config/ConfigKeys.h"

#include <QSettings>
#include <QStringList>

#include <sstream>

namespace {


// Ties a full key, group included, to the mask bit that selects it. Keys may share a bit, as the
// three camera keys share 0x20.
struct OwnKey {
    const char* key;
    int bit;
};

// Drives the removal in save() and the answer of isOwnKey(). The writes in save() name their keys
// and bits separately, so a new key has to be entered in both places with the same bit; otherwise
// it would stay behind when deselected.
const OwnKey kOwnKeys[] = {
    { "GraphicSettings/PixelError", 0x100 },
    { "GraphicSettings/ProgressiveRendering", 0x200 },
    { "GraphicSettings/EyeSeparation", 0x400 },
    { "GraphicSettings/FocalLength", 0x400 },
    { "GraphicSettings/OSDFormat", 0x8 },
    { "GraphicSettings/OSDInfoType", 0x8 },
    { "BrowserSettings/ShowMap", 0x1 },
    { "BrowserSettings/ShowControlPanel", 0x2 },
    { "BrowserSettings/ShowCompass", 0x4 },
    { "BrowserSettings/ShowOSD", 0x8 },
    { "Camera/UpVector", 0x20 },
    { "Camera/Position", 0x20 },
    { "Camera/LookAt", 0x20 },
    { "FollowPath/ViewDistance", 0x80 },
};

QString vectorText(const Vector3d& v)
{
    std::ostringstream out;
    out << v;
    return QString::fromStdString(out.str());
}

bool readVector(const QSettings& settings, const char* key, Vector3d& v)
{
    const QVariant value = settings.value(QLatin1String(key));
    if (!value.isValid())
        return false;
    std::istringstream in(value.toString().toStdString());
    // Parsed into a local first, so v keeps its old value when the text cannot be read.
    Vector3d parsed;
    if (!(in >> parsed))
        return false;
    v = parsed;
    return true;
}

// A runtime_error from reading the key is logged and answered with the default. Letting it out
// would leave save() with the "FollowPath" group still open in settings.
float viewDistance()
{
    try {
        return keys::followPathViewDistance.get();
    } catch (const std::runtime_error& e) {
        logging::error() << "EngineWidgetSettings: " << e.what();
        return keys::followPathViewDistance.defaultValue();
    }
}

} // namespace

bool EngineWidgetSettings::isOwnKey(const QString& key)
{
    for (const OwnKey& own : kOwnKeys)
        if (key == QLatin1String(own.key))
            return true;
    return false;
}

void EngineWidgetSettings::save(QSettings& settings, int mask) const
{
    // Returning before the removal loop matters too: stored keys stay even when the mask deselects
    // them.
    if (navigationMode == "NM_BENCHMARK")
        return;
    // Has to run before any beginGroup, because the table holds full keys and QSettings would
    // prefix them with the open group. A mask of 0x24 keeps the three camera keys and ShowCompass
    // and removes the other ten.
    for (const OwnKey& own : kOwnKeys)
        if (!(mask & own.bit))
            settings.remove(QLatin1String(own.key));

    settings.beginGroup(QStringLiteral("GraphicSettings"));
    if (mask & 0x100)
        settings.setValue(QStringLiteral("PixelError"), pixelError);
    if (mask & 0x200)
        settings.setValue(QStringLiteral("ProgressiveRendering"), progressiveRendering);
    if (mask & 0x400) {
        settings.setValue(QStringLiteral("EyeSeparation"), eyeSeparation);
        settings.setValue(QStringLiteral("FocalLength"), focalLength);
    }
    if (mask & 0x8) {
        settings.setValue(QStringLiteral("OSDFormat"), osdFormat);
        settings.setValue(QStringLiteral("OSDInfoType"), osdInfoType);
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("BrowserSettings"));
    if (mask & 0x1)
        settings.setValue(QStringLiteral("ShowMap"), showMap);
    if (mask & 0x2)
        settings.setValue(QStringLiteral("ShowControlPanel"), showControlPanel);
    if (mask & 0x4)
        settings.setValue(QStringLiteral("ShowCompass"), showCompass);
    // The same bit as OSDFormat and OSDInfoType, so the three are kept or dropped together.
    if (mask & 0x8)
        settings.setValue(QStringLiteral("ShowOSD"), showOsd);
    settings.endGroup();

    if (mask & 0x20) {
        settings.beginGroup(QStringLiteral("Camera"));
        settings.setValue(QStringLiteral("UpVector"), vectorText(upVector));
        settings.setValue(QStringLiteral("Position"), vectorText(position));
        if (lookAt) {
            settings.setValue(QStringLiteral("LookAt"), vectorText(*lookAt));
        } else {
            logging::error() << "Could not save LookAt";
            // Removed rather than left alone, since an older look-at point would otherwise be
            // restored together with the new position.
            settings.remove(QStringLiteral("LookAt"));
        }
        settings.endGroup();
    }

    if (mask & 0x80) {
        settings.beginGroup(QStringLiteral("FollowPath"));
        // Taken from the configuration, not from a field of this record; restore() therefore has
        // no counterpart for it.
        settings.setValue(QStringLiteral("ViewDistance"), viewDistance());
        settings.endGroup();
    }
}

void EngineWidgetSettings::restore(QSettings& settings, bool networkActive)
{
    if (navigationMode == "NM_BENCHMARK")
        return;
    settings.beginGroup(QStringLiteral("GraphicSettings"));
    // The contains() checks are needed because the value of an absent key converts to 0 or false
    // and would overwrite the current setting.
    if (settings.contains(QStringLiteral("PixelError")))
        pixelError = settings.value(QStringLiteral("PixelError")).toFloat();
    if (!networkActive && settings.contains(QStringLiteral("ProgressiveRendering")))
        progressiveRendering = settings.value(QStringLiteral("ProgressiveRendering")).toBool();
    if (settings.contains(QStringLiteral("EyeSeparation")))
        eyeSeparation = settings.value(QStringLiteral("EyeSeparation")).toFloat();
    if (settings.contains(QStringLiteral("FocalLength")))
        focalLength = settings.value(QStringLiteral("FocalLength")).toFloat();
    if (settings.contains(QStringLiteral("OSDFormat")))
        osdFormat = settings.value(QStringLiteral("OSDFormat")).toInt();
    if (settings.contains(QStringLiteral("OSDInfoType")))
        osdInfoType = settings.value(QStringLiteral("OSDInfoType")).toInt();
    settings.endGroup();

    settings.beginGroup(QStringLiteral("BrowserSettings"));
    if (settings.contains(QStringLiteral("ShowMap")))
        showMap = settings.value(QStringLiteral("ShowMap")).toBool();
    if (settings.contains(QStringLiteral("ShowControlPanel")))
        showControlPanel = settings.value(QStringLiteral("ShowControlPanel")).toBool();
    if (settings.contains(QStringLiteral("ShowCompass")))
        showCompass = settings.value(QStringLiteral("ShowCompass")).toBool();
    if (settings.contains(QStringLiteral("ShowOSD")))
        showOsd = settings.value(QStringLiteral("ShowOSD")).toBool();
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Camera"));
    readVector(settings, "UpVector", upVector);
    readVector(settings, "Position", position);
    // lookAt is optional, so the point is read into a plain vector first. Without a readable
    // "LookAt" the previous state stays, empty or not.
    Vector3d point;
    if (readVector(settings, "LookAt", point))
        lookAt = point;
    settings.endGroup();
}
