// Texture-channel blending: the groups read from the configuration (none,
// the two default channels, lists up to the limit of 20, the errors), the
// current source and destination, the blend value's single-channel ends,
// the channel mapping's limit and errors, and the shading-language version
// test that decides the GLSL path.
#include "config/INIFile.h"
#include "engine/render/BlendingState.h"
#include "engine/dataset/ChannelMapping.h"
#include "engine/render/ShadingLanguageVersion.h"
#include "engine/render/TextureBlendSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A store with blending on and n groups "chn<i>" / "Channel <i>" (m display names).
INIFile groupStore(int n, int m)
{
    // n counts the internal names and m the external ones, so a caller can build lists of unequal
    // length: (3, 2) gives chn0 to chn2 but only Channel 0 and Channel 1.
    INIFile ini;
    ini.setString("TMAP_BLEND_ENABLE", "1");
    for (int i = 0; i < n; ++i)
        ini.setString("TMAP_CHN_INT_NAME_" + std::to_string(i), "chn" + std::to_string(i));
    for (int i = 0; i < m; ++i)
        ini.setString("TMAP_CHN_EXT_NAME_" + std::to_string(i), "Channel " + std::to_string(i));
    return ini;
}

// Reads the store into a new state and hands back the message of the exception, or "no error" if
// none came. A read that throws must also leave the state without groups, which is checked here
// for each caller.
std::string readError(const INIFile& ini)
{
    BlendingState state;
    try {
        state.readFromIni(ini);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(state.groupCount(), 0);
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(BlendingState, WithoutBlendingThereAreNoGroups)
{
    INIFile ini;
    ini.setString("TMAP_CHN_INT_NAME_0", "a");
    ini.setString("TMAP_CHN_EXT_NAME_0", "A");
    BlendingState state;
    state.readFromIni(ini);
    EXPECT_EQ(state.groupCount(), 0);
    EXPECT_FALSE(state.hasSeveralGroups());
    // The same state is read a second time, now with the switch present but set to 0. A missing
    // switch and a 0 both have to give no groups, although names are listed.
    ini.setString("TMAP_BLEND_ENABLE", "0");
    state.readFromIni(ini);
    EXPECT_EQ(state.groupCount(), 0);
}

TEST(BlendingState, EnabledWithoutListsGivesTheTwoDefaultChannels)
{
    INIFile ini;
    ini.setString("TMAP_BLEND_ENABLE", "1");
    BlendingState state;
    state.readFromIni(ini);
    // ASSERT ends the test here if the count is wrong, since the lines below index groups 0 and 1.
    ASSERT_EQ(state.groupCount(), 2);
    EXPECT_TRUE(state.hasSeveralGroups());
    EXPECT_EQ(state.internalName(0), "texturemap");
    EXPECT_EQ(state.internalName(1), "texturemap2");
    EXPECT_EQ(state.externalNames(), (std::vector<std::string> { "Luftbild", "Karte" }));
    EXPECT_EQ(state.sourceStart, 0);
    EXPECT_EQ(state.destinationStart, 1);
    EXPECT_EQ(state.currentSourceName(), "texturemap");
    EXPECT_EQ(state.currentDestinationName(), "texturemap2");

    // The channel keys name the two groups; the start keys pick them.
    ini.setString("TMAP_BLEND_SRC_CHN", "ortho");
    ini.setString("TMAP_BLEND_DST_CHN", "map");
    // The start keys hold group indices, not names. Source 1 therefore selects "map", the
    // destination channel's name, and destination 0 selects "ortho", so the two roles are swapped
    // against their defaults.
    ini.setString("TMAP_BLEND_CHN_SRC_START", "1");
    ini.setString("TMAP_BLEND_CHN_DST_START", "0");
    state.readFromIni(ini);
    EXPECT_EQ(state.sourceStartName(), "map");
    EXPECT_EQ(state.destinationStartName(), "ortho");
    EXPECT_EQ(state.currentSource, 1);
    EXPECT_EQ(state.currentDestination, 0);

    // Only one of the two lists: still the two default groups.
    ini.setString("TMAP_CHN_INT_NAME_0", "x");
    // The store now has one internal name and no external name. Group 0 must still come from the
    // channel key ("ortho") and not from the listed "x".
    state.readFromIni(ini);
    EXPECT_EQ(state.groupCount(), 2);
    EXPECT_EQ(state.internalName(0), "ortho");
}

TEST(BlendingState, ListsOfUpToTwentyGroups)
{
    for (int n : { 1, 3, 20 }) {
        BlendingState state;
        INIFile ini = groupStore(n, n);
        // Starts the destination at the last group while the source start is left unset and must
        // be group 0. With n = 1 the index is 0, so source and destination are the same group.
        ini.setString("TMAP_BLEND_CHN_DST_START", std::to_string(n - 1));
        state.readFromIni(ini);
        ASSERT_EQ(state.groupCount(), n);
        EXPECT_EQ(state.hasSeveralGroups(), n > 1);
        EXPECT_EQ(state.internalName(n - 1), "chn" + std::to_string(n - 1));
        EXPECT_EQ(state.externalNames().back(), "Channel " + std::to_string(n - 1));
        EXPECT_EQ(state.sourceStartName(), "chn0");
        EXPECT_EQ(state.currentDestinationName(), "chn" + std::to_string(n - 1));
    }
}

TEST(BlendingState, ConfigurationErrors)
{
    const std::string tooMany = "specified blending channels exceeds available blending channels for this compiled "
                                "binary (max = 20)";
    const std::string sizes = "different group sizes for TMAP_BLEND_CHN_INT_NAME and TMAP_BLEND_CHN_EXT_NAME";
    // 21 is the first count above the limit, and the lists are equally long, so only the limit can
    // be what is reported.
    EXPECT_EQ(readError(groupStore(21, 21)), tooMany);
    EXPECT_EQ(readError(groupStore(3, 2)), sizes);
    EXPECT_EQ(readError(groupStore(2, 3)), sizes);
    // Different lengths are reported first, even above the limit.
    EXPECT_EQ(readError(groupStore(25, 22)), sizes);
}

TEST(BlendingState, CurrentSourceAndDestinationByName)
{
    INIFile ini = groupStore(3, 3);
    ini.setString("TMAP_CHN_INT_NAME_2", "chn0"); // the first equal name counts
    BlendingState state;
    state.readFromIni(ini);
    // The internal names are now chn0, chn1, chn0. Asking for "chn0" as destination must therefore
    // give index 0 and not 2.
    state.setCurrentSource("chn1");
    state.setCurrentDestination("chn0");
    EXPECT_EQ(state.currentSource, 1);
    EXPECT_EQ(state.currentDestination, 0);
    EXPECT_EQ(state.currentSourceName(), "chn1");
    try {
        // Names are compared with regard to case, so "CHN1" does not find chn1. The message is
        // compared too, which is why this is a try block and not an EXPECT_THROW.
        state.setCurrentSource("CHN1");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid channel name 'CHN1'");
    }
    EXPECT_THROW(state.setCurrentDestination(""), std::runtime_error);
    // Both refused calls must leave the earlier selection in place: source 1 and destination 0.
    EXPECT_EQ(state.currentSource, 1);
    EXPECT_EQ(state.currentDestination, 0);
}

TEST(BlendingState, InstanceReadsTheProcessStoreOnce)
{
    // The switch has to be set before instance() is first called in this process, because a later
    // change of the store is not read again. The second half of the test relies on just that.
    INIFile::instance().setString("TMAP_BLEND_ENABLE", "1");
    const std::shared_ptr<BlendingState> state = BlendingState::instance();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->groupCount(), 2);
    INIFile::instance().setString("TMAP_BLEND_ENABLE", "0");
    EXPECT_EQ(BlendingState::instance(), state);
    EXPECT_EQ(BlendingState::instance()->groupCount(), 2);
    // The store is shared by the whole process, so the key is taken out again for tests that run
    // later.
    INIFile::instance().erase("TMAP_BLEND_ENABLE");
}

TEST(TextureBlendSettings, SingleChannelEndsAndBlendFactor)
{
    // This is the shared object, not a copy. The default channel names are expected, so no earlier
    // test in the process may leave other names in it.
    TextureBlendSettings& blend = TextureBlendSettings::instance();
    EXPECT_EQ(blend.channelA, "texturemap");
    EXPECT_EQ(blend.channelB, "texturemap2");
    // The name is expected for blended values as well: below the middle it is channel A, from 0.5
    // on channel B.
    struct Case {
        float value;
        bool single;
        float factor;
        const char* name;
    };
    // The limits 0.01 and 0.99 themselves count as a single channel. At both ends the factor is 0,
    // also at 1.0, where the name alone tells that channel B is shown.
    const Case cases[] = {
        { 0.0f, true, 0.0f, "texturemap" },
        { 0.005f, true, 0.0f, "texturemap" },
        { 0.01f, true, 0.0f, "texturemap" },
        { 0.02f, false, 0.02f, "texturemap" },
        { 0.5f, false, 0.5f, "texturemap2" },
        { 0.98f, false, 0.98f, "texturemap2" },
        { 0.99f, true, 0.0f, "texturemap2" },
        { 0.995f, true, 0.0f, "texturemap2" },
        { 1.0f, true, 0.0f, "texturemap2" },
    };
    for (const Case& c : cases) {
        blend.blendValue = c.value;
        EXPECT_EQ(blend.isSingleChannel(), c.single) << c.value;
        EXPECT_EQ(blend.blendFactor(), c.factor) << c.value;
        EXPECT_EQ(blend.singleChannelName(), c.name) << c.value;
    }
    // The slider's steps: 1 and 99 show one channel.
    for (int s : { 0, 1, 99, 100 }) {
        // 1 / 100.0f rounds to the same float as the literal 0.01f, and 99 / 100.0f to the same as
        // 0.99f. The slider steps thus land exactly on the limits, and a strict comparison there
        // would fail.
        blend.blendValue = static_cast<float>(s) / 100.0f;
        EXPECT_TRUE(blend.isSingleChannel()) << s;
    }
    // Puts the shared blend value back to 0 for whatever runs next.
    blend.blendValue = 0.0f;
}

TEST(ChannelMapping, LimitOfTwentyAndErrors)
{
    ChannelMapping mapping(20);
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(mapping.getChannelHandle("c" + std::to_string(i), true), i);
    // Known names come back without registering.
    EXPECT_EQ(mapping.getChannelHandle("c7", true), 7u);
    // The mapping is full by now, so looking up a known name must succeed before the limit or the
    // permission to register is considered.
    EXPECT_EQ(mapping.getChannelHandle("c7", false), 7u);
    EXPECT_EQ(mapping.getChannelName(19), "c19");
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Valid handles run from 0 to 19, so 20 is the first invalid handle as well as the first
    // registration too many.
    const Case cases[] = {
        { [&] { mapping.getChannelHandle("c20", true); },
            "cannot register channel 'c20': maximum number of channels reached" },
        { [&] { mapping.getChannelHandle("other", false); },
            "channel 'other' not registered and not allowed to register" },
        { [&] { mapping.getChannelName(20); }, "invalid channelHandle in ChannelMapping::getChannelName" },
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // ADD_FAILURE records the failure and goes on, whereas FAIL would return and leave the
            // remaining cases unchecked.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // None of the refused calls may have added an entry.
    EXPECT_EQ(mapping.size(), 20u);

    // A limit of 0 means no limit and is reported as the largest 32-bit value. Thirty names go
    // well past the 20 of the first mapping.
    ChannelMapping unlimited(0);
    EXPECT_EQ(unlimited.limit(), 0xFFFFFFFFu);
    for (unsigned i = 0; i < 30; ++i)
        EXPECT_EQ(unlimited.getChannelHandle("n" + std::to_string(i), true), i);
}

TEST(ShadingLanguageVersion, VersionTextsAgainstTheMinimum)
{
    struct Case {
        const char* reported;
        const char* minimum;
        bool sufficient;
    };
    // A part after the first is read like decimal places: 3.4 counts as 40 against 30 and passes,
    // 4.05 counts as 5 against 50 and fails. A further part in the minimum, as in 4.50.1, is not
    // met by 4.50.
    const Case cases[] = {
        { "4.50", "3.30", true }, // Mesa: no vendor words
        { "4.60 NVIDIA 535.54", "3.30", true },
        { "3.30", "3.30", true },
        { "3.30 - Build 27.20", "3.30", true },
        { "1.20", "3.30", false },
        { "1.30 Mesa", "3.30", false },
        { "3.20", "3.30", false },
        { "10.00", "3.30", true }, // parts compare as numbers, not as text
        { "", "3.30", false },
        { " 4.50", "3.30", false }, // nothing before the blank
        { "4.50", "4.50.1", false },
        { "3.3", "3.30", true }, // the same number written shorter
        { "3.30", "3.3", true },
        { "3.4", "3.30", true }, // 3.4 is 3.40
        { "3.2", "3.30", false },
        { "4.5", "4.50", true },
        { "4.05", "4.5", false }, // 4.05 is older than 4.50
    };
    for (const Case& c : cases)
        EXPECT_EQ(shadingLanguageVersionSufficient(c.reported, c.minimum), c.sufficient)
            << "'" << c.reported << "' against " << c.minimum;
    // The number ends at the first blank; a text without a blank comes back whole.
    EXPECT_EQ(shadingLanguageVersionNumber("4.60 NVIDIA"), "4.60");
    EXPECT_EQ(shadingLanguageVersionNumber("4.50"), "4.50");
}
