#include "engine/render/FogSettings.h"

#include "config/UserSettingsSection.h"
#include "config/UserSettingsStore.h"

#include <QSettings>

#include <climits>
#include <cmath>

namespace {

struct FogPreset {
    float red, green, blue;
};

// Colours of the presets 1 to 3: blue haze, white mist, dust.
constexpr FogPreset kPresets[3] = {
    { 0.7f, 0.75f, 0.9f },
    { 0.9f, 0.9f, 0.92f },
    { 0.75f, 0.6f, 0.4f },
};

// A stored number as a whole int: rounded, clamped to int; 0 when it is not
// a finite number.
int wholeNumber(const QVariant& value)
{
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return 0;
    if (d >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (d <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(std::lround(d));
}

// The record's keys in the per-user settings.
class FogUserSettings : public UserSettingsSection {
public:
    void load(QSettings& st) override
    {
        FogSettings& fog = FogSettings::instance();
        if (st.contains(QStringLiteral("FogEnabled")))
            fog.enabled = st.value(QStringLiteral("FogEnabled")).toBool();
        if (st.contains(QStringLiteral("FogEffect")))
            fog.setEffect(st.value(QStringLiteral("FogEffect")).toInt()); // a stored preset decides over the flag
        if (st.contains(QStringLiteral("FogMaxSight")))
            fog.setSightDistance(static_cast<float>(wholeNumber(st.value(QStringLiteral("FogMaxSight")))));
    }

    void save(QSettings& st) const override
    {
        const FogSettings& fog = FogSettings::instance();
        st.setValue(QStringLiteral("FogEnabled"), fog.enabled);
        st.setValue(QStringLiteral("FogEffect"), fog.effect);
        st.setValue(QStringLiteral("FogMaxSight"), fog.maxSightDistance);
    }
};

} // namespace

FogSettings& FogSettings::instance()
{
    static FogSettings settings;
    // Added after the record exists: a store that exists already loads the
    // record at once, through this function.
    static bool added = false;
    if (!added) {
        added = true;
        static FogUserSettings section;
        UserSettingsStore::addSection(&section);
    }
    return settings;
}

void FogSettings::init()
{
    maxSightDistance = 1000000.0f;
    enabled = false;
    effect = 0;
}

void FogSettings::setSightDistance(float distance)
{
    maxSightDistance = distance;
    density = distance > 0.0f ? 4.0f / distance : 0.0f;
}

void FogSettings::setEffect(int newEffect)
{
    effect = newEffect;
    if (newEffect == 0) {
        enabled = false;
    } else if (newEffect >= 1 && newEffect <= 3) {
        const FogPreset& preset = kPresets[newEffect - 1];
        colour[0] = preset.red;
        colour[1] = preset.green;
        colour[2] = preset.blue;
        enabled = true;
    }
}
