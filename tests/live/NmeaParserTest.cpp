// NMEA text into sentence tokens: the receiver's RMC field by field, the
// same tokens however the text is cut into chunks, coordinates and their
// hemispheres, GGA heights, VTG's value-and-unit fields, sentences that are
// ignored, and damaged input kept out of the track (wrong checksums, void
// fixes, noise, text without line ends). Also the two number conversions.

#include "terrain/live/rtgps/GPSDataParser.h"
#include "terrain/live/rtgps/GPSDataToken.h"
#include "terrain/live/rtgps/GPSTokenStore.h"

#include "foundation/ValueConversion.h"
#include "tests/CapturedLog.h"
#include "tests/live/GpsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace rtgps;

namespace nmeatest {

using gpstest::sentence;

const char* const kRmc = "$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*3E\r\n";

// Every field of every token as "TYPE|name=unit:value|..." lines.
std::string describe(const GPSTokenStore& store)
{
    // A field is a pair of unit and value under its name, and one name can occur several times.
    // Each token gives one line, so counting the line ends counts the tokens.
    std::string out;
    for (int i = 0; i < store.size(); ++i) {
        const GPSDataToken* token = store.tokenAt(i);
        out += token->getName();
        for (const auto& [name, field] : token->fields())
            out += "|" + name + "=" + field.first + ":" + field.second;
        out += "\n";
    }
    return out;
}

// The store is declared before the parser, which keeps its address. All chunks go through the same
// parser, so text left over from one chunk is completed by the next.
struct NmeaParsed {
    GPSTokenStore store;
    GPSDataParser parser { &store };
    explicit NmeaParsed(const std::vector<std::string>& chunks = {})
    {
        for (const std::string& chunk : chunks)
            parser.parse(chunk);
    }
};

} // namespace nmeatest

using namespace nmeatest;

TEST(NmeaParser, TheReceiversRmcSentenceFieldByField)
{
    NmeaParsed p({ kRmc });
    ASSERT_EQ(p.store.size(), 1);
    const GPSDataToken* rmc = p.store.tokenAt(0);
    EXPECT_EQ(rmc->getName(), "RMC");
    EXPECT_TRUE(rmc->isValid());
    EXPECT_EQ(rmc->getValue("UTC time"), "124242.031");
    EXPECT_EQ(rmc->getValue("Status"), "A");
    EXPECT_EQ(rmc->getValue("Latitude"), "46.5007066667");
    EXPECT_EQ(rmc->getValue("Longitude"), "11.501025");
    EXPECT_EQ(rmc->getValue("Ground speed"), "35.94");
    EXPECT_EQ(rmc->getValue("Track made good"), "045.00");
    EXPECT_EQ(rmc->getValue("Date"), "151111");
    // The field is there but empty, so its empty value is returned and not the fallback, which is
    // for fields that are absent.
    EXPECT_EQ(rmc->getValue("Magnetic variation", "absent"), "");
    EXPECT_EQ(rmc->getValue("Checksum"), "3E");
    // The checksum counts as a field, though toString() leaves it out. The hemisphere letters are
    // no fields of their own; they are kept as units.
    EXPECT_EQ(rmc->fields().size(), 9u);
    EXPECT_EQ(rmc->getTimeString(), "151111 124242.031");
    Vector3d position(0, 0, 7);
    // Starts as true, so the check below proves that getPosition() writes the flag even when there
    // is no height.
    bool hasHeight = true;
    ASSERT_TRUE(rmc->getPosition(position, hasHeight));
    EXPECT_DOUBLE_EQ(position.x, 46.5007066667);
    EXPECT_DOUBLE_EQ(position.y, 11.501025);
    EXPECT_FALSE(hasHeight);
    EXPECT_EQ(rmc->toString(), "UTC time 124242.031\nStatus A\nLatitude 46.5007066667 N\nLongitude 11.501025 E\n"
                               "Ground speed 35.94\nTrack made good 045.00\nDate 151111\nMagnetic variation \n");
}

TEST(NmeaParser, HoweverTheTextIsCutTheTokensAreTheSame)
{
    const std::string text = std::string(kRmc)
        + sentence("GPGGA,124243.000,4630.0500,N,01130.0700,E,1,08,0.9,545.4,M,46.9,M,,")
        + sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");
    const std::string whole = describe(NmeaParsed({ text }).store);
    // Without this check, a parser that reads nothing would pass all the comparisons below, as
    // empty text equals empty text.
    ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3) << whole;
    // One sentence per chunk.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at) + 2;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    EXPECT_EQ(describe(NmeaParsed(lines).store), whole);
    // The first sentence over three chunks; CR and LF in different chunks.
    const std::size_t crlf = std::string(kRmc).size() - 2;
    EXPECT_EQ(describe(NmeaParsed({ text.substr(0, 10), text.substr(10, 30), text.substr(40) }).store), whole);
    // The first chunk ends with the CR, so the parser has to remember it until the LF arrives.
    EXPECT_EQ(describe(NmeaParsed({ text.substr(0, crlf + 1), text.substr(crlf + 1) }).store), whole);
    // Byte by byte.
    NmeaParsed bytes;
    for (char c : text)
        bytes.parser.parse(std::string(1, c));
    EXPECT_EQ(describe(bytes.store), whole);
    // Cut at random places.
    std::mt19937 random(173);
    // The seed is fixed, which keeps a failing round repeatable.
    for (int round = 0; round < 20; ++round) {
        NmeaParsed cut;
        for (std::size_t at = 0; at < text.size();) {
            // The smallest piece is 1, or the loop would not advance. substr shortens a piece that
            // goes past the end.
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 40)(random);
            cut.parser.parse(text.substr(at, n));
            at += n;
        }
        EXPECT_EQ(describe(cut.store), whole) << "round " << round;
    }
    // A line feed alone ends no line: the sentence waits for its CR LF.
    NmeaParsed waiting({ "$GPRMC,1,A,4630.0,N,01130.0,E,,,151111,,\n" });
    EXPECT_EQ(waiting.store.size(), 0);
    waiting.parser.parse("\r\n");
    // A sentence without a checksum is accepted; only one that is present and wrong is refused.
    EXPECT_EQ(waiting.store.size(), 1);
}

TEST(NmeaParser, CoordinatesAndTheirHemispheres)
{
    struct Case {
        const char* value;
        const char* hemisphere;
        const char* latitude;
    };
    // The two digits before the point are minutes and all digits before them are degrees: 4807.038
    // is 48 + 7.038 / 60 = 48.1173. In 07.5 nothing is left for the degrees, while 0007.5 has the
    // degrees 00 and gives 7.5 / 60 = 0.125.
    const Case cases[] = {
        { "4807.038", "N", "48.1173" },
        { "4807.038", "S", "-48.1173" },
        { "4807.038", "s", "48.1173" }, // only "S" and "W" turn the sign
        { "07.5", "N", "" }, // no degree digit left
        { "7.5", "N", "" },
        { "0007.5", "N", "0.125" },
        { "4807", "N", "" }, // no point
        { "48x7.0", "N", "" }, // the degrees are no number
        { "", "N", "" },
    };
    for (const Case& c : cases) {
        NmeaParsed p({ sentence(std::string("GPGGA,1,") + c.value + "," + c.hemisphere + ",01130.0,W,1,05,1.0,10.0,M,,,,") });
        // The token is stored even when its latitude cannot be read. The value is then empty, and
        // the longitude beside it is not affected.
        ASSERT_EQ(p.store.size(), 1) << c.value;
        EXPECT_EQ(p.store.tokenAt(0)->getValue("Latitude"), c.latitude) << c.value << " " << c.hemisphere;
        EXPECT_EQ(p.store.tokenAt(0)->getValue("Longitude"), "-11.5") << c.value;
    }
    // Display: the magnitude and the letter; 0 counts as south and west.
    GPSRMCToken token;
    EXPECT_EQ(token.formatCoordinate("-48.1173", true), "48.1173 S");
    EXPECT_EQ(token.formatCoordinate("11.5", false), "11.5 E");
    EXPECT_EQ(token.formatCoordinate("0", true), "0 S");
    EXPECT_EQ(token.formatCoordinate("0", false), "0 W");
    EXPECT_EQ(token.formatCoordinate("", true), "");
    // The magnetic variation: decimal degrees, negative to the west.
    NmeaParsed variation({ sentence("GPRMC,1,A,4630.0,N,01130.0,E,0.0,0.0,151111,3.5,W") });
    EXPECT_EQ(variation.store.tokenAt(0)->getValue("Magnetic variation"), "-3.5");
    EXPECT_NE(variation.store.tokenAt(0)->toString().find("Magnetic variation 3.5 W\n"), std::string::npos);
}

TEST(NmeaParser, GgaWithAndWithoutAltitude)
{
    NmeaParsed p({ sentence("GPGGA,124243.000,4630.0500,N,01130.0700,E,1,08,0.9,545.4,M,46.9,M,,"),
        sentence("GPGGA,124244.000,4630.0500,N,01130.0700,E,1,08,0.9,,M,46.9,M,,") });
    ASSERT_EQ(p.store.size(), 2);
    // The height starts at -1, a value that the sentences do not contain, to show whether it was
    // written.
    Vector3d position(0, 0, -1);
    bool hasHeight = false;
    ASSERT_TRUE(p.store.tokenAt(0)->getPosition(position, hasHeight));
    EXPECT_TRUE(hasHeight);
    EXPECT_DOUBLE_EQ(position.z, 545.4);
    EXPECT_NEAR(position.x, 46.500833333, 1e-9);
    position = Vector3d(0, 0, -1);
    ASSERT_TRUE(p.store.tokenAt(1)->getPosition(position, hasHeight));
    EXPECT_FALSE(hasHeight);
    EXPECT_DOUBLE_EQ(position.z, -1.0) << "the height is left alone";
    // GGA carries no date, so the time stands alone here, where RMC puts the date in front.
    EXPECT_EQ(p.store.tokenAt(0)->getTimeString(), "124243.000");
    EXPECT_EQ(p.store.tokenAt(0)->toString(),
        "UTC time 124243.000\nLatitude 46.5008333333 N\nLongitude 11.5011666667 E\nQuality indicator 1\n"
        "Satellites in view 08\nHorizontal dilution of_precision 0.9\nAntenna altitude above mean sea level 545.4\n"
        "Units of_antenna altitude M\nGeoidial separation 46.9\nUnits of geoidial separation M\nAge \n"
        "Differential reference station ID \n");
}

TEST(NmeaParser, VtgFieldsWithUnits)
{
    // The course alone; the three other value-and-unit pairs are missing.
    NmeaParsed one({ "$GPVTG,054.7,T*2E\r\n" });
    ASSERT_EQ(one.store.size(), 1);
    const GPSDataToken* vtg = one.store.tokenAt(0);
    EXPECT_EQ(vtg->fields().count("Track Degrees"), 1u);
    // The unit comes first in a field and the value second.
    EXPECT_EQ(vtg->fields().find("Track Degrees")->second, GPSDataToken::Field("T", "054.7"));
    EXPECT_EQ(vtg->fields().count("Speed"), 0u);
    EXPECT_EQ(vtg->getValue("Checksum"), "2E");
    EXPECT_EQ(vtg->toString(), "Track Degrees 054.7 True\n");
    Vector3d p;
    bool hasHeight = true;
    EXPECT_FALSE(vtg->getPosition(p, hasHeight));
    EXPECT_EQ(vtg->getTimeString(), "");
    // All four: magnetic before true, km/h before knots.
    NmeaParsed four({ sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K") });
    EXPECT_EQ(four.store.tokenAt(0)->toString(), "Track Degrees 034.4 Magnetic\nTrack Degrees 054.7 True\n"
                                                 "Speed 010.2 Kilometers per hour\nSpeed 005.5 Knots\n");
    EXPECT_EQ(GPSUnitNames::describe("Speed", "X"), "");
}

TEST(NmeaParser, OtherTalkersTypesAndLinesAreIgnored)
{
    NmeaParsed p({ sentence("GNRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,"),
        sentence("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"),
        sentence("GPGSA,A,3,,,,,,,,,,,,,0.0,1.2,0.0"), "hello\r\n", "$GPRMC\r\n", "\r\n",
        // Noise before a sentence does not hide it.
        std::string("\x01\x02noise") + kRmc });
    // The only token is that of the last line. The others are skipped for their talker, type or
    // shape, which does not count as damage, so the error counter stays at 0.
    ASSERT_EQ(p.store.size(), 1);
    EXPECT_EQ(p.store.tokenAt(0)->getValue("UTC time"), "124242.031");
    EXPECT_EQ(p.parser.checksumErrors(), 0u);
}

TEST(NmeaParser, DamagedInputStaysOutOfTheTrackAndIsCounted)
{
    testsupport::CapturedLog log(1);
    NmeaParsed p;
    // A wrong checksum: dropped and counted.
    p.parser.parse("$GPVTG,054.7,T*48\r\n");
    // The right checksum is 3E. The three lines have a wrong value, nothing after the star, and a
    // character that is no hexadecimal digit. Together with the sentence above they make the four
    // errors.
    p.parser.parse("$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*3F\r\n");
    p.parser.parse("$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*\r\n");
    p.parser.parse("$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*3G\r\n");
    EXPECT_EQ(p.store.size(), 0);
    EXPECT_EQ(p.parser.checksumErrors(), 4u);
    // Binary noise with line ends in it: nothing, and the next sentence is read.
    std::string noise;
    std::mt19937 random(5);
    for (int i = 0; i < 3000; ++i)
        noise += char(std::uniform_int_distribution<int>(0, 255)(random));
    // The line end after the noise closes it, so the good sentence starts on a line of its own.
    p.parser.parse(noise + "\r\n" + kRmc);
    ASSERT_EQ(p.store.size(), 1);
    // 10 KiB without a line end: cut back to 4 KiB from a "$", with a warning.
    p.parser.parse(std::string(10 * 1024, 'x'));
    EXPECT_EQ(p.parser.pendingBytes(), 0u) << "no \"$\" to keep";
    // The count is exactly the run of x, so neither the refused sentences nor the noise were added
    // to it. It covers only text given up for lack of a line end.
    EXPECT_EQ(p.parser.droppedBytes(), 10u * 1024u);
    p.parser.parse(std::string(10 * 1024, 'y') + "$GPRMC,124242.031,A,4630.0424");
    EXPECT_LE(p.parser.pendingBytes(), GPSDataParser::kMaxPendingText);
    // Completes the sentence begun after the run of y. This works only if the cut has kept the
    // text from the "$" on.
    p.parser.parse(",N,01130.0615,E,35.94,045.00,151111,,*3E\r\n");
    EXPECT_EQ(p.store.size(), 2) << "the sentence after the junk is whole";
    const std::string logged = log.take();
    EXPECT_NE(logged.find("without a line end dropped"), std::string::npos) << logged;
    // The track keeps its points through all of it.
    EXPECT_EQ(p.store.tokenAt(0)->getValue("Latitude"), "46.5007066667");
}

TEST(NmeaParser, AVoidFixKeepsItsTokenButHasNoPosition)
{
    NmeaParsed p({ sentence("GPRMC,124242.031,V,4630.0424,N,01130.0615,E,35.94,045.00,151111,,"),
        sentence("GPGGA,124243.000,4630.0500,N,01130.0700,E,0,00,0.0,545.4,M,46.9,M,,"),
        sentence("GPRMC,124244.000,A,,,,,0.0,0.0,151111,,") });
    ASSERT_EQ(p.store.size(), 3);
    // The three tokens lack a position for different reasons: the status V, the quality indicator
    // 0, and empty coordinates. In each case the caller's position must stay as it was.
    for (int i = 0; i < 3; ++i) {
        Vector3d position(1, 2, 3);
        bool hasHeight = true;
        EXPECT_FALSE(p.store.tokenAt(i)->getPosition(position, hasHeight)) << i;
        EXPECT_EQ(position, Vector3d(1, 2, 3)) << i;
    }
    EXPECT_EQ(p.store.tokenAt(0)->getValue("Latitude"), "46.5007066667") << "its fields are kept";
    // The search goes by type, so it finds the second token although an RMC token follows it.
    EXPECT_EQ(p.store.findLastToken("GGA"), p.store.tokenAt(1));
}

TEST(NmeaParser, NumberConversions)
{
    // Leading blanks are skipped and text after the number is ignored. It is an error only if no
    // number can be read at all.
    EXPECT_DOUBLE_EQ(stringToValue<double>("12abc"), 12.0);
    EXPECT_DOUBLE_EQ(stringToValue<double>("  -3.25"), -3.25);
    for (const char* bad : { "", "abc" }) {
        try {
            stringToValue<double>(bad);
            ADD_FAILURE() << "no error for \"" << bad << "\"";
        } catch (const std::domain_error& error) {
            EXPECT_EQ(std::string(error.what()),
                std::string("String conversion \"") + bad + "\" to a value of type \"double\" failed!");
        }
    }
    EXPECT_EQ(valueToString<double>(-3.1, 12), "-3.1");
    EXPECT_EQ(valueToString<double>(46.500706666, 12), "46.500706666");
    // The 12 are significant digits, not decimals: 46.5007066667 has two before the point and ten
    // after it. Trailing zeros are not written, so -3.1 stays short.
    EXPECT_EQ(valueToString<double>(46.50070666666667, 12), "46.5007066667");
}
