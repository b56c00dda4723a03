// Render options: constructor values, the configuration keys with their
// defaults and flag bits, and the bits that belong to the widget and frame.
#include "engine/gl/RenderOptions.h"
#include "tests/config/ConfigTestSupport.h"

#include "config/INIFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Each call parses the text into a store of its own, so a test sees the keys it names and nothing
// from the process-wide INIFile::instance().
INIFile storeOf(const std::string& text)
{
    INIFile store;
    std::istringstream in(text);
    store.loadFromStream(in);
    return store;
}

// Adds up to 0x10B2004. The bits are written as numbers instead of RenderOptions names, so
// renumbering an enumerator makes the comparison fail instead of changing both sides alike.
constexpr std::uint32_t kConstructorFlags = 0x4 | 0x2000 | 0x10000 | 0x20000 | 0x80000 | 0x1000000;

} // namespace

TEST(RenderOptions, ConstructorValues)
{
    const RenderOptions options;
    EXPECT_EQ(options.flags, kConstructorFlags);
    EXPECT_EQ(options.eyeSeparation, 10.0f);
    EXPECT_EQ(options.focalLength, 500.0f);
    EXPECT_EQ(options.progressiveTimeout, 0.05f);
    EXPECT_EQ(options.pixelError, 1.0f);
    EXPECT_EQ(options.lodMeshPixelError, 1.0f);
    EXPECT_EQ(options.lodMeshRamp, 4.0f);
    EXPECT_EQ(options.lodValue, 0.0f);
    EXPECT_EQ(options.maxCellInits, 250);
    // Set, and beyond every node distance: the impostors option has no
    // effect until a distance is chosen.
    EXPECT_EQ(options.impostorDistance, 3.4028235e38f);
}

// The constructor and the keys have separate defaults: pixelError starts at 1 but an absent
// PIXEL_ERROR gives 2, and the eye separation goes from 10 to 100. Changing one of these
// constructor values therefore does not change what a configuration without the key yields.
TEST(RenderOptions, AbsentKeysGiveTheKeysDefaultsNotTheConstructorValues)
{
    RenderOptions options;
    options.readFromIni(storeOf(""));
    EXPECT_EQ(options.pixelError, 2.0f);
    EXPECT_EQ(options.eyeSeparation, 100.0f);
    EXPECT_EQ(options.focalLength, 1000.0f);
    // The key counts in thousandths of the field's unit (20 is read as 0.02 further down), so
    // 0.005 matches a key value of 5. The scaling need not be exact in binary, hence the tolerant
    // comparison.
    EXPECT_FLOAT_EQ(options.progressiveTimeout, 0.005f);
    EXPECT_EQ(options.maxCellInits, 250);
    EXPECT_EQ(options.lodMeshPixelError, 1.0f);
    EXPECT_EQ(options.lodMeshRamp, 4.0f);
    EXPECT_EQ(options.impostorDistance, RenderOptions::kNoImpostorDistance);
    // PROGRESSIVE_RENDERING, TEXTURE_MAPPING, LABELS and
    // LODMESH_TEXTURE_MAPPING default to on, RENDER_LODMESHES to off.
    EXPECT_EQ(options.flags, 0x4u | 0x200 | 0x2000 | 0x10000 | 0x20 | 0x80000 | 0x1000000);
}

// Compares the whole word, so a key that touches the wrong bit, or a second one, fails too. The
// starting word is 0x1092224: FOG = 1 gives 0x1092234 and LABELS = 0 gives 0x1092204. For a key
// that is on by default only the 0 case changes the word, for the others only the 1 case, so both
// are needed.
TEST(RenderOptions, EachBoolKeySetsAndClearsItsBit)
{
    struct Case {
        const char* key;
        std::uint32_t bit;
    };
    const Case cases[] = {
        { "BOUNDING_BOXES", 0x2 },
        { "FOG", 0x10 },
        { "LABELS", 0x20 },
        { "NORMAL_MAPPING", 0x40 },
        { "PROGRESSIVE_RENDERING", 0x200 },
        { "SHAPE_MAPPING", 0x800 },
        { "STEREO_RENDERING", 0x1000 },
        { "TEXTURE_MAPPING", 0x2000 },
        { "WIREFRAME", 0x8000 },
        { "RENDER_LODMESHES", 0x20000 },
        { "LODMESH_BOUNDING_BOXES", 0x40000 },
        { "LODMESH_TEXTURE_MAPPING", 0x80000 },
        { "LODMESH_WIREFRAME", 0x100000 },
        { "VIEW_DEPENDENT_LODMESHES", 0x200000 },
    };
    RenderOptions defaults;
    defaults.readFromIni(storeOf(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        RenderOptions on, off;
        on.readFromIni(storeOf(std::string(c.key) + " = 1\n"));
        off.readFromIni(storeOf(std::string(c.key) + " = 0\n"));
        EXPECT_EQ(on.flags, defaults.flags | c.bit);
        EXPECT_EQ(off.flags, defaults.flags & ~c.bit);
    }
}

TEST(RenderOptions, NumberKeysReplaceTheirFields)
{
    RenderOptions options;
    options.readFromIni(storeOf("PIXEL_ERROR = 3.5\nEYE_SEPARATION = 65\nFOCAL_LENGTH = 1800\n"
                                "PROGRESSIVE_TIMEOUT = 20\nMAX_CELL_INITS = 40\nLODMESH_PIXEL_ERROR = 0.5\n"
                                "LODMESH_RAMP = 2\nFIELD_OF_VIEW = 70\n"));
    EXPECT_EQ(options.pixelError, 3.5f);
    EXPECT_EQ(options.eyeSeparation, 65.0f);
    EXPECT_EQ(options.focalLength, 1800.0f);
    EXPECT_FLOAT_EQ(options.progressiveTimeout, 0.02f);
    EXPECT_EQ(options.maxCellInits, 40);
    EXPECT_EQ(options.lodMeshPixelError, 0.5f);
    EXPECT_EQ(options.lodMeshRamp, 2.0f);
    EXPECT_EQ(options.lodValue, 0.0f); // no key
}

// All 32 bits start set, so a bit that is neither kept for the frame nor on after reading has to
// disappear. The result is 0xFF897224; 0x20000, for example, goes because RENDER_LODMESHES is
// absent and off by default.
TEST(RenderOptions, ReadingRestoresTheConstructorValuesButKeepsTheFramesBits)
{
    RenderOptions options;
    options.flags = 0xFFFFFFFFu;
    options.impostorDistance = 1234.0f;
    options.lodValue = 9.0f;
    options.readFromIni(storeOf("STEREO_RENDERING = 1\n"));
    // TERRAIN_BLACK, QUAD_BUFFER_STEREO and the bits above 0x1000000 stay;
    // every other bit is the constructor's or the configuration's.
    EXPECT_EQ(options.flags,
        0xFE000000u | 0x4000 | 0x800000 | 0x4 | 0x200 | 0x2000 | 0x10000 | 0x20 | 0x80000 | 0x1000000 | 0x1000);
    EXPECT_EQ(options.impostorDistance, RenderOptions::kNoImpostorDistance);
    EXPECT_EQ(options.lodValue, 0.0f);
}

TEST(RenderOptions, AMisspeltValueIsReportedAndTakesTheDefault)
{
    // Has to exist before readFromIni runs, as the reports are written while the values are read.
    configtest::CapturedLog log(1);
    RenderOptions options;
    options.readFromIni(storeOf("PIXEL_ERROR = fine\nWIREFRAME = maybe\nBOUNDING_BOXES = yes\nMAX_CELL_INITS = 12\n"));
    EXPECT_EQ(options.pixelError, 2.0f);
    EXPECT_FALSE(options.hasFlag(RenderOptions::WIREFRAME));
    EXPECT_TRUE(options.hasFlag(RenderOptions::BOUNDING_BOXES)); // yes/no words read
    EXPECT_EQ(options.maxCellInits, 12); // the rest is read
    EXPECT_NE(log.err().find("'PIXEL_ERROR = fine' is not a number: using 2"), std::string::npos) << log.err();
    EXPECT_NE(log.err().find("'WIREFRAME = maybe' is not a yes/no value"), std::string::npos) << log.err();
}

TEST(RenderOptions, FlagHelpers)
{
    RenderOptions options;
    // The constructor leaves this bit clear, so one toggle turns it on.
    options.toggleFlag(RenderOptions::STEREO_RENDERING);
    EXPECT_TRUE(options.hasFlag(RenderOptions::STEREO_RENDERING));
    options.setFlag(RenderOptions::STEREO_RENDERING | RenderOptions::QUAD_BUFFER_STEREO, true);
    EXPECT_TRUE(options.hasFlag(RenderOptions::STEREO_RENDERING | RenderOptions::QUAD_BUFFER_STEREO));
    options.setFlag(RenderOptions::QUAD_BUFFER_STEREO, false);
    // A mask of several bits counts as present only when all of them are set: the pair gives false
    // here although STEREO_RENDERING is still on.
    EXPECT_FALSE(options.hasFlag(RenderOptions::STEREO_RENDERING | RenderOptions::QUAD_BUFFER_STEREO));
    EXPECT_TRUE(options.hasFlag(RenderOptions::STEREO_RENDERING));
}
