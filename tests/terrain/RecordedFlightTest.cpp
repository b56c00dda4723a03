// The recorded-flight file: which samples become frames, what a written
// file holds, what a read gives back, and the files and flights refused.
#include "terrain/navigation/RecordedFlight.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// A camera 2500 m above the sphere near (46.5 N, 11.3 E), moving north-east
// and looking north, tilted down by the given angle.
FlightSample flightSampleAt(float t, double metres = 0.0, double downDegrees = 20.0)
{
    const Datum& sphere = Datum::defaultDatum();
    const double latitude = 46.5 + metres / 111000.0;
    const double longitude = 11.3 + metres / 76000.0;
    FlightSample s;
    s.t = t;
    sphere.geodeticToCartesian(latitude, longitude, 2500.0, s.position);
    const Vector3d north = sphere.northVector(latitude, longitude);
    const Vector3d up = sphere.upVector(latitude, longitude);
    const double a = downDegrees * M_PI / 180.0;
    s.direction = north * std::cos(a) - up * std::sin(a);
    s.up = north * std::sin(a) + up * std::cos(a);
    return s;
}

RecordedFlight recordedFlightAt(const std::vector<float>& times)
{
    RecordedFlight flight;
    for (std::size_t i = 0; i < times.size(); ++i)
        flight.append(flightSampleAt(times[i], 40.0 * static_cast<double>(i)));
    return flight;
}

struct WrittenFlight {
    unsigned count = 0;
    std::vector<unsigned> frames;
    std::vector<std::string> lines;
};

WrittenFlight parseWrittenFlight(const std::string& text)
{
    WrittenFlight w;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    w.count = static_cast<unsigned>(std::stoul(line));
    for (int i = 0; i < 4; ++i)
        std::getline(in, line);
    while (std::getline(in, line)) {
        w.lines.push_back(line);
        w.frames.push_back(static_cast<unsigned>(std::stoul(line.substr(line.rfind(';') + 1))));
    }
    return w;
}

} // namespace

TEST(RecordedFlightTest, SamplesNearestEachFrameTimeBecomeItsLine)
{
    const struct {
        std::vector<float> times;
        float interval;
        std::vector<unsigned> frames;
    } cases[] = {
        // The sample at 0.06 s is the last one and never examined.
        { { 0.0f, 0.02f, 0.04f, 0.06f }, 0.04f, { 0, 1 } },
        // Frames 1-4 have no sample within half an interval: no line.
        { { 0.0f, 0.20f, 0.24f }, 0.04f, { 0, 5 } },
        // A sample exactly half an interval from frame 1's time is inside
        // its window: it holds the frame count there, and the sample at 1.0
        // becomes frame 2 (outside, the count would run past both).
        { { 0.0f, 0.75f, 1.0f, 2.0f }, 0.5f, { 0, 2 } },
        // A sample at every frame time: every frame in order.
        { { 0.0f, 0.04f, 0.08f, 0.12f, 0.16f, 0.20f }, 0.04f, { 0, 1, 2, 3, 4 } },
        // A recorder's uneven timer: the nearer sample wins.
        { { 0.0f, 0.013f, 0.035f, 0.05f, 0.081f, 0.1f }, 0.04f, { 0, 1, 2 } },
    };
    for (const auto& c : cases) {
        const RecordedFlight flight = recordedFlightAt(c.times);
        std::ostringstream out;
        ASSERT_TRUE(saveFlight(flight, out, c.interval)) << c.frames.size();
        const WrittenFlight w = parseWrittenFlight(out.str());
        EXPECT_EQ(w.count, c.frames.size());
        EXPECT_EQ(w.frames, c.frames) << out.str();
    }
}

TEST(RecordedFlightTest, AWrittenFileHoldsOffsetsZoneAndLocalPositions)
{
    const RecordedFlight flight = recordedFlightAt({ 0.0f, 0.04f, 0.08f });
    std::ostringstream out;
    out.precision(3);
    ASSERT_TRUE(saveFlight(flight, out, 0.04f));
    std::istringstream in(out.str());
    unsigned count = 0;
    float interval = 0.0f;
    double offsetX = 0.0;
    double offsetY = 0.0;
    int zone = 0;
    in >> count >> interval >> offsetX >> offsetY >> zone;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(interval, 0.04f);
    EXPECT_EQ(zone, 32);
    // The offsets are the UTM coordinates of the south-western sample.
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    Datum::defaultDatum().cartesianToGeodetic(flight.at(0).position, latitude, longitude, height);
    Vector2d utm;
    ASSERT_TRUE(latLonToUtmInZone(static_cast<double>(static_cast<float>(latitude)),
        static_cast<double>(static_cast<float>(longitude)), 32, false, utm));
    EXPECT_NEAR(offsetX, utm.x, 1e-3);
    EXPECT_NEAR(offsetY, utm.y, 1e-3);
    // Twelve significant digits whatever the stream had, and the separators.
    EXPECT_NE(out.str().find(std::to_string(static_cast<long long>(utm.x))), std::string::npos);
    const WrittenFlight w = parseWrittenFlight(out.str());
    ASSERT_EQ(w.lines.size(), 2u);
    EXPECT_EQ(w.lines[0].find("[0,0,2500"), w.lines[0].find('['));
    EXPECT_NE(w.lines[0].find(" ; "), std::string::npos);
    EXPECT_EQ(out.precision(), 3);
}

TEST(RecordedFlightTest, ASavedFlightReadsBackOnItsFrames)
{
    std::vector<float> times;
    for (int i = 0; i < 40; ++i)
        times.push_back(0.04f * static_cast<float>(i) + (i % 3 == 0 ? 0.004f : -0.003f));
    RecordedFlight flight;
    for (std::size_t i = 0; i < times.size(); ++i)
        flight.append(flightSampleAt(times[i], 25.0 * static_cast<double>(i), 5.0 + static_cast<double>(i)));
    std::ostringstream out;
    ASSERT_TRUE(saveFlight(flight, out, 0.04f));

    RecordedFlight loaded;
    std::istringstream in(out.str());
    std::string error;
    ASSERT_TRUE(loadFlight(loaded, in, &error)) << error;
    ASSERT_EQ(loaded.count(), 39u);
    for (std::size_t i = 0; i < loaded.count(); ++i) {
        const FlightSample& s = loaded.at(i);
        // Times are whole multiples of the stored interval.
        EXPECT_EQ(s.t, 0.04f * static_cast<float>(i)) << i;
        // Positions come back to within the single-precision angles.
        EXPECT_LT((s.position - flight.at(i).position).length(), 1.0) << i;
        EXPECT_NEAR(s.direction.length(), 1.0, 1e-9);
        EXPECT_NEAR(s.up.length(), 1.0, 1e-9);
        EXPECT_NEAR(s.direction.dot(s.up), 0.0, 1e-9);
    }
    // Written again, the read flight gives the same frames but the last
    // (the last sample is never examined).
    std::ostringstream again;
    ASSERT_TRUE(saveFlight(loaded, again, 0.04f));
    std::vector<unsigned> frames = parseWrittenFlight(out.str()).frames;
    frames.pop_back();
    EXPECT_EQ(parseWrittenFlight(again.str()).frames, frames);
}

TEST(RecordedFlightTest, FlightsThatGiveNoUsableFileAreNotWritten)
{
    const struct {
        std::vector<float> times;
        float interval;
        const char* reason;
    } cases[] = {
        { {}, 0.04f, "empty" },
        { { 0.0f }, 0.04f, "does not span" },
        { { 0.0f, 0.01f, 0.015f, 0.02f }, 0.04f, "does not span" },
        { { 0.0f, 0.5f, 1.0f }, 0.0f, "not above 0" },
        { { 0.0f, 0.5f, 1.0f }, -0.04f, "not above 0" },
        { { 0.0f, 0.5f, 1.0f }, std::nanf(""), "not above 0" },
        // Times the frame count cannot reach in single precision.
        { { 0.0f, 3e7f, 3.1e7f }, 0.04f, "beyond what the frame count can reach" },
    };
    for (const auto& c : cases) {
        const RecordedFlight flight = recordedFlightAt(c.times);
        std::ostringstream out;
        testsupport::CapturedLog log(10);
        EXPECT_FALSE(saveFlight(flight, out, c.interval)) << c.reason;
        EXPECT_NE(log.take().find(c.reason), std::string::npos) << c.reason;
        EXPECT_EQ(out.str(), "") << c.reason;
    }
    // A sample without a direction would write a file that cannot be read.
    {
        RecordedFlight broken = recordedFlightAt({ 0.0f, 0.04f, 0.08f });
        broken.at(1).direction = Vector3d(std::nan(""), 0, 0);
        std::ostringstream out;
        testsupport::CapturedLog log(10);
        EXPECT_FALSE(saveFlight(broken, out, 0.04f));
        EXPECT_NE(log.take().find("has no usable orientation"), std::string::npos);
        EXPECT_EQ(out.str(), "");
    }
    // Times out of order or before 0 never stall the frame count.
    const RecordedFlight jumbled = recordedFlightAt({ 0.0f, -3.0f, 0.08f, 0.04f, 0.2f, 0.1f, 0.3f });
    std::ostringstream out;
    ASSERT_TRUE(saveFlight(jumbled, out, 0.04f));
    EXPECT_EQ(parseWrittenFlight(out.str()).frames, (std::vector<unsigned> { 0, 2, 5 }));
}

TEST(RecordedFlightTest, BrokenFilesAreRefusedAndTheFlightKept)
{
    std::ostringstream good;
    ASSERT_TRUE(saveFlight(recordedFlightAt({ 0.0f, 0.04f, 0.08f }), good, 0.04f));
    const std::string text = good.str();
    std::size_t headerEnd = 0;
    for (int line = 0; line < 5; ++line)
        headerEnd = text.find('\n', headerEnd) + 1;
    const std::string header = text.substr(0, headerEnd);
    const std::string body = text.substr(header.size());

    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        { "", "the header cannot be read" },
        { "2\n0.04\n500000\n", "the header cannot be read" },
        { "two\n0.04\n1\n1\n32\n", "the header cannot be read" },
        { "1\n0.04\n1\n1\n0\n", "the UTM zone 0 is not one of 1 to 60" },
        { "1\n0.04\n1\n1\n61\n", "the UTM zone 61 is not one of 1 to 60" },
        { "1\n0\n1\n1\n32\n", "the frame interval is not above 0" },
        { "1\n-0.04\n1\n1\n32\n", "the frame interval is not above 0" },
        // Cut inside the first line's position, then inside its frame index.
        { header + body.substr(0, body.find('[') + 4), "line 1 of 2: the position cannot be read" },
        { header + body.substr(0, body.rfind(';', body.find('\n'))), "line 1 of 2: the frame index cannot be read" },
        // A separator that never comes: the skip stops at the end of input.
        { "1\n0.04\n1\n1\n32\n10 ; 0 ; 1 ; 0 ; [1,2,3) ; 4\n", "line 1 of 1: the position cannot be read" },
        { "1\n0.04\n1\n1\n32\n10 , 0 , 1 , 0 ; [1,2,3] ; 4\n", "line 1 of 1: the orientation cannot be read" },
        // More lines announced than written.
        { "5" + text.substr(1), "line 3 of 5: the orientation cannot be read" },
        // A position no projection places.
        { "1\n0.04\n1e300\n1\n32\n10 ; 0 ; 1 ; 0 ; [1,2,3] ; 4\n", "line 1 of 1: the position has no place on the earth" },
        // An axis too long for any rotation.
        { "1\n0.04\n600000\n5100000\n32\n10 ; 0 ; 1 ; 1e308 ; [1,2,3] ; 4\n",
            "line 1 of 1: the orientation is not a rotation" },
    };
    for (const auto& c : cases) {
        RecordedFlight flight = recordedFlightAt({ 7.0f, 8.0f });
        std::istringstream in(c.text);
        std::string error;
        testsupport::CapturedLog log(10);
        EXPECT_FALSE(loadFlight(flight, in, &error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
        EXPECT_NE(log.take().find(c.reason), std::string::npos);
        ASSERT_EQ(flight.count(), 2u);
        EXPECT_EQ(flight.at(0).t, 7.0f);
    }
}
