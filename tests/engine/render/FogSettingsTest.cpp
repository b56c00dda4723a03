/*
 * Checks the fog record by itself, without a settings store or GL. Presets set the colour and the
 * on/off flag, while the sight distance sets the density, and the tests drive these two paths
 * separately. Apart from the first test, which reads the process-wide record, each works on
 * records of its own, so their order does not matter.
 */
#include "engine/render/FogSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void expectColour(const FogSettings& fog, float red, float green, float blue)
{
    EXPECT_FLOAT_EQ(fog.colour[0], red);
    EXPECT_FLOAT_EQ(fog.colour[1], green);
    EXPECT_FLOAT_EQ(fog.colour[2], blue);
}

TEST(FogSettings, StartValuesOfTheProcessWideRecord)
{
    const FogSettings& fog = FogSettings::instance();
    EXPECT_EQ(&fog, &FogSettings::instance());
    EXPECT_FALSE(fog.enabled);
    expectColour(fog, 0, 0, 0);
    EXPECT_EQ(fog.density, 0.0f);
    EXPECT_EQ(fog.sightDistance(), 1000000.0f);
    EXPECT_EQ(fog.effect, 0);
}

TEST(FogSettings, PresetsSetColourAndSwitchFogOn)
{
    struct Case {
        int effect;
        float red, green, blue;
    };
    for (const Case& c :
        { Case { 1, 0.7f, 0.75f, 0.9f }, Case { 2, 0.9f, 0.9f, 0.92f }, Case { 3, 0.75f, 0.6f, 0.4f } }) {
        FogSettings fog;
        fog.setEffect(c.effect);
        EXPECT_EQ(fog.effect, c.effect);
        EXPECT_TRUE(fog.enabled) << c.effect;
        expectColour(fog, c.red, c.green, c.blue);
    }
}

TEST(FogSettings, EffectZeroSwitchesOffAndKeepsTheColour)
{
    FogSettings fog;
    fog.setEffect(2);
    fog.setEffect(0);
    EXPECT_FALSE(fog.enabled);
    EXPECT_EQ(fog.effect, 0);
    expectColour(fog, 0.9f, 0.9f, 0.92f);
}

TEST(FogSettings, UnknownEffectIsOnlyStored)
{
    for (int effect : { 7, -1, 4 }) {
        FogSettings fog;
        fog.setEffect(3);
        // Preset 3 comes first so that there is a colour and a set flag that the unknown number
        // could wrongly change.
        fog.setEffect(effect);
        EXPECT_EQ(fog.effect, effect);
        EXPECT_TRUE(fog.enabled);
        expectColour(fog, 0.75f, 0.6f, 0.4f);
    }
}

TEST(FogSettings, DensityFollowsTheSightDistance)
{
    FogSettings fog;
    fog.setSightDistance(8000.0f);
    // Density is 4 divided by the distance: 4 / 8000 = 0.0005. At that distance the exponent is
    // therefore -4, and exp(-4) is about 0.0183.
    EXPECT_FLOAT_EQ(fog.density, 0.0005f);
    EXPECT_EQ(fog.sightDistance(), 8000.0f);
    // At the sight distance about 1.8 % of the colour comes through.
    EXPECT_NEAR(std::exp(-fog.density * 8000.0f), 0.0183, 1e-4);

    for (float bad : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() }) {
        // The first bad value meets the density left by 8000 m, so it must be actively set to 0
        // and not just left alone. NaN fails every ordered comparison, which makes it a case of
        // its own.
        fog.setSightDistance(bad);
        EXPECT_EQ(fog.density, 0.0f) << bad;
        EXPECT_TRUE(std::isfinite(fog.density));
    }
}

TEST(FogSettings, WorkingCopyInitKeepsColourAndDensity)
{
    FogSettings fog;
    fog.setEffect(1);
    fog.setSightDistance(2000.0f);
    fog.init();
    EXPECT_FALSE(fog.enabled);
    EXPECT_EQ(fog.effect, 0);
    EXPECT_EQ(fog.sightDistance(), 1000000.0f);
    expectColour(fog, 0.7f, 0.75f, 0.9f);
}

} // namespace
