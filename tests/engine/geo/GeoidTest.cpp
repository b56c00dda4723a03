// The EGM96 geoid query against cct with the same grid; the geoid folder is
// searched before PROJ's own path; a missing grid is reported once.
#include "engine/geo/Datum.h"
#include "engine/geo/Geoid.h"
#include "foundation/Log.h"
#include "tests/engine/ProjCommandLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Restores the geoid folder, the log levels and PROJ_DATA after a test.
class GeoidSetting {
public:
    GeoidSetting()
        : m_folder(geoidFolder())
    {
        const char* data = std::getenv("PROJ_DATA");
        m_hadData = data != nullptr;
        if (data)
            m_data = data;
        logging::setLevels(1);
    }
    ~GeoidSetting()
    {
        if (m_hadData)
            setenv("PROJ_DATA", m_data.c_str(), 1);
        else
            unsetenv("PROJ_DATA");
        setGeoidFolder(m_folder);
        logging::setLevels(0);
    }

private:
    std::string m_folder;
    std::string m_data;
    bool m_hadData = false;
};

fs::path scratchFolder(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("velmarok-geoid-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void putBigEndian(std::ofstream& out, const void* value, int size)
{
    const auto* b = static_cast<const unsigned char*>(value);
    for (int i = size - 1; i >= 0; --i)
        out.put(static_cast<char>(b[i]));
}

// A world-wide vertical grid in the GTX layout with the same value everywhere.
void writeConstantGtx(const fs::path& path, float value)
{
    std::ofstream out(path, std::ios::binary);
    const double header[4] = { -90.0, -180.0, 2.0, 2.0 }; // origin lat, lon; steps lat, lon
    for (double d : header)
        putBigEndian(out, &d, 8);
    const std::int32_t rows = 91, columns = 181;
    putBigEndian(out, &rows, 4);
    putBigEndian(out, &columns, 4);
    for (int i = 0; i < rows * columns; ++i)
        putBigEndian(out, &value, 4);
}

} // namespace

TEST(Geoid, AlpineHeightsAgreeWithCct)
{
    const testsupport::Rows points = {
        // longitude, latitude
        { 11.4, 47.26, 0.0 }, // Innsbruck
        { 7.6586, 45.9763, 0.0 }, // Matterhorn
        { 6.8652, 45.8326, 0.0 }, // Mont Blanc
        { 12.6939, 47.0742, 0.0 }, // Grossglockner
        { 9.8353, 46.4983, 0.0 }, // Engadin
    };
    const testsupport::Rows expected
        = testsupport::cct("+proj=vgridshift +grids=egm96_15.gtx +multiplier=1", points);
    ASSERT_EQ(expected.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(expected[i].size(), 3u);
        double h = 0.0;
        ASSERT_TRUE(queryGeoidHeight(points[i][1], points[i][0], h));
        EXPECT_NEAR(h, expected[i][2], 1e-6);
        // EGM96 lies 45 to 55 m above the ellipsoid in the Alps.
        EXPECT_GT(h, 45.0);
        EXPECT_LT(h, 55.0);
        EXPECT_EQ(geoidHeight(points[i][1], points[i][0]), h);
        EXPECT_EQ(geoidHeight(Datum::defaultDatum(), points[i][1], points[i][0]), h);
    }
    // A position off the grid is an error, not a height.
    double h = 7.0;
    EXPECT_FALSE(queryGeoidHeight(95.0, 11.0, h));
    EXPECT_EQ(h, 7.0);
    EXPECT_EQ(geoidHeight(std::nan(""), 11.0), 0.0);
}

// In a fresh process (PROJ keeps grids it has opened for the process).
TEST(Geoid, TheGeoidFolderComesFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = scratchFolder("own");
    writeConstantGtx(dir / "egm96_15.gtx", 123.5f);
    const auto run = [&dir] {
        GeoidSetting restore;
        setGeoidFolder(dir.string());
        double h = 0.0;
        const bool ok = geoidFolder() == dir.string() && queryGeoidHeight(47.26, 11.4, h) && std::fabs(h - 123.5) < 1e-4;
        std::fprintf(stderr, "%s %f\n", ok ? "own grid used" : "wrong height", h);
        std::fflush(stderr);
        // The child made a folder of its own (its process number is in the name).
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "own grid used");
    fs::remove_all(dir);
}

// In a fresh process as well.
TEST(Geoid, MissingGridIsReportedOnceAndGivesZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path empty = scratchFolder("empty");
    const auto run = [&empty] {
        GeoidSetting restore;
        setenv("PROJ_DATA", empty.string().c_str(), 1);
        setGeoidFolder((empty / "geoids").string());
        testing::internal::CaptureStderr();
        double h = 5.0;
        bool ok = !queryGeoidHeight(47.26, 11.4, h) && h == 5.0;
        ok = ok && geoidHeight(46.0, 7.0) == 0.0 && geoidHeight(45.0, 6.0) == 0.0;
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string message = "[e] geoidHeight: the geoid grid \"egm96_15.gtx\" could not be opened";
        const std::size_t first = log.find(message);
        ok = ok && first != std::string::npos && log.find(message, first + 1) == std::string::npos;
        // The searched folders are named.
        ok = ok && log.find((empty / "geoids").string()) != std::string::npos;
        std::fprintf(stderr, "%s%s", ok ? "reported once\n" : "wrong report:\n", log.c_str());
        std::fflush(stderr);
        std::error_code ignored;
        fs::remove_all(empty, ignored);
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "reported once");
    fs::remove_all(empty);
}
