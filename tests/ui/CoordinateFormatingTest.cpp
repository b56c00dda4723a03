// Positions and heights as the on-screen display and coordinate messages
// write them: angles, metres, whole display lines, UTM and the grid
// reference (checked against GeographicLib's GeoConvert at zone and band
// edges), height systems and translations.
#include "terrain/base/CoordinateFormating.h"

#include "engine/geo/Geoid.h"
#include "tests/ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace coordinateformatingtest {

namespace {

// Built from the code point, so the expected text does not hang on how this source file is
// encoded.
const QString kDeg = QString(QChar(0x00B0));

// The expected text with the degree sign for '~' and the height's prefix as
// the installed catalogue has it.
QString local(QString text)
{
    // The prefix is looked up on each call, so the expected text follows whatever translator is
    // installed at that moment. With none installed, translate() hands back the source text and
    // the second replacement changes nothing.
    return text.replace(QLatin1Char('~'), kDeg)
        .replace(QStringLiteral("<height>: "), QCoreApplication::translate("OSD Display", "<height>: "));
}

QString deg(const char* text)
{
    return local(QString::fromUtf8(text));
}

TEST(CoordinateFormating, AnglesAreTruncatedInEveryFormat)
{
    // The angle 10.1 shows why truncation matters: as a double it lies just below 10.1, so its
    // minutes come to 5.99999... and are cut to 5,999 or 5'59", where rounding would give 6.
    uitest::freshConfiguration();
    struct Case {
        int format;
        double value;
        const char* expected; // '~' stands for the degree sign
    };
    // The sign is dropped, so -0.5 reads like 0.5; in a display line the compass letter carries
    // it. NaN and infinity give the same placeholder in place of digits.
    const Case cases[] = {
        { 5, 11.25, "11,25000~" },
        { 4, 47.5, "47~30,000'" },
        { 4, 10.1, "10~05,999'" },
        { 5, 10.1, "10,09999~" },
        { 1, 10.1, "10~05'59\"" },
        { 0, 5.5, "05~30'00\"" },
        { 1, -0.5, "00~30'00\"" },
        { 4, -0.5, "00~30,000'" },
        { 1, 123.5, "123~30'00\"" }, // the width 2 is a minimum
        { 5, 179.999999, "179,99999~" }, // never rounded up into 180
        { 1, 47.999999999, "47~59'59\"" },
        { 9, 5.5, "05~30'00\"" }, // any other format shows seconds
        { 1, std::numeric_limits<double>::quiet_NaN(), "--~" },
        { 5, std::numeric_limits<double>::infinity(), "--~" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoordinateFormating(0, c.format).formatAngle(c.value), deg(c.expected))
            << "format " << c.format << " value " << c.value;
}

TEST(CoordinateFormating, MetresHaveGroupedThousands)
{
    uitest::freshConfiguration();
    struct Case {
        float value;
        int decimals;
        const char* expected;
    };
    // Decimals are cut, not rounded: 999.9 stays 999 and 12.345 with two decimals is 12,34. A
    // whole part of 0 has no sign of its own, so -0.5 shows that the minus is put there
    // separately. Heights beyond the 64-bit range stop at the limit, with the same digits for both
    // signs.
    const Case cases[] = {
        { 1234567.0f, 0, "1.234.567 m" },
        { 0.0f, 0, "0 m" },
        { 999.0f, 0, "999 m" },
        { 999.9f, 0, "999 m" },
        { 1000.0f, 0, "1.000 m" },
        { 1000000.0f, 0, "1.000.000 m" },
        { 12.345f, 2, "12,34 m" },
        { 5.0f, 3, "5,000 m" },
        { -1234.0f, 0, "-1.234 m" },
        { -999.0f, 0, "-999 m" },
        { -1234.5f, 1, "-1.234,5 m" }, // the fraction without a second sign
        { -0.5f, 1, "-0,5 m" }, // a whole part of 0 keeps the sign in front
        { 1099511627776.0f, 0, "1.099.511.627.776 m" },
        { 1e30f, 0, "9.223.372.036.854.775.807 m" }, // the 64-bit limit
        { -1e30f, 0, "-9.223.372.036.854.775.807 m" },
        { 2.5f, 40, "2,500000000 m" }, // at most nine decimals
        { std::numeric_limits<float>::quiet_NaN(), 0, "? m" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoordinateFormating::formatMetres(c.value, QStringLiteral("."), c.decimals),
            QString::fromUtf8(c.expected))
            << c.value << " with " << c.decimals << " decimals";
    // The grouping character is the caller's choice; only the decimal comma is fixed.
    EXPECT_EQ(CoordinateFormating::formatMetres(1234567.0f, QStringLiteral("'"), 0), QStringLiteral("1'234'567 m"));
}

TEST(CoordinateFormating, DisplayLines)
{
    // Each row brings its own settings in ini. The pad is the number of spaces written before each
    // part of the line, so with 0 the parts touch. In flags, the value 2 moves the height to a new
    // line, and the pad then stands before the line break.
    struct Case {
        const char* what;
        std::map<std::string, std::string> ini;
        int format;
        double lat, lon;
        int pad, flags;
        float height;
        const char* expected;
    };
    // Truncation also holds after scaling: 1000 times 3.28084 is 3280.84 and shows as 3.280, still
    // with the unit m. Just south of the equator the northing is about 0.11 m short of 10,000,000
    // and must show 9.999.999, not eight digits. Where there is no zone or band, formats 2 and 3
    // fall back to degrees, minutes and seconds. A latitude that is NaN gets the letter S.
    const Case cases[] = {
        { "the full example", {}, 4, 47.5, 11.25, 5, 0, 1234.5f,
            "     47~30,000' N     11~15,000' O     <height>: 1.234 m " },
        { "equator and meridian are north and east", {}, 1, 0.0, 0.0, 1, 0, 0.0f,
            " 00~00'00\" N 00~00'00\" O <height>: 0 m " },
        { "half a degree south and west", {}, 1, -0.5, -0.5, 1, 0, 999.0f,
            " 00~30'00\" S 00~30'00\" W <height>: 999 m " },
        { "three degree digits", {}, 5, -33.5, -100.25, 0, 0, -1234.0f,
            "33,50000~ S100,25000~ W<height>: -1.234 m " },
        { "height on its own line", {}, 5, 46.5, 11.0, 2, 2, 1000.0f,
            "  46,50000~ N  11,00000~ O  \n<height>: 1.000 m " },
        { "decimals", { { "OSD_HEIGHT_DECIMALS", "2" } }, 5, 46.5, 11.0, 1, 0, 12.345f,
            " 46,50000~ N 11,00000~ O <height>: 12,34 m " },
        { "scaled height", { { "OSD_ALTITUDE_SCALING", "3.28084" } }, 5, 46.5, 11.0, 1, 0, 1000.0f,
            " 46,50000~ N 11,00000~ O <height>: 3.280 m " },
        { "orthometric label", { { "OSD_HEIGHTSYSTEM_EXPERT_LABELING", "true" } }, 5, 46.5, 11.0, 1, 0, 1000.0f,
            " 46,50000~ N 11,00000~ O <height>: 1.000 m (orthometrisch)" },
        { "UTM", {}, 2, 47.5, 11.25, 5, 0, 0.0f, "     UTM 32:N     669.451 m E     5.263.183 m     <height>: 0 m " },
        { "UTM south", {}, 2, -33.8568, 151.2153, 1, 0, 0.0f, " UTM 56:S 334.900 m E 6.252.288 m <height>: 0 m " },
        { "grid reference", {}, 3, 47.5, 11.25, 1, 0, 0.0f, " UTMREF 32T PT 69451 63183  <height>: 0 m " },
        { "band X at 84", {}, 3, 84.0, 10.0, 1, 0, 0.0f, " UTMREF 32X NU 11669 28195  <height>: 0 m " },
        { "north of the metre below 10000 km", {}, 2, -0.000001, 5.999999, 1, 0, 0.0f,
            " UTM 31:S 833.978 m E 9.999.999 m <height>: 0 m " },
        { "no height source to look up", {}, 5, 46.5, 11.0, 1, 1, 500.0f,
            " 46,50000~ N 11,00000~ O <height>: 500 m " },
        { "no band from 88 north", {}, 3, 88.0, 10.0, 1, 0, 0.0f, " 88~00'00\" N 10~00'00\" O <height>: 0 m " },
        { "no band from 88 south", {}, 3, -88.0, 10.0, 1, 0, 0.0f, " 88~00'00\" S 10~00'00\" O <height>: 0 m " },
        { "no zone at 180", {}, 2, 10.0, 180.0, 1, 0, 0.0f, " 10~00'00\" N 180~00'00\" O <height>: 0 m " },
        { "not a position", {}, 2, std::numeric_limits<double>::quiet_NaN(), 10.0, 1, 0, 0.0f,
            " --~ S 10~00'00\" O <height>: 0 m " },
    };
    // Between 84 and 88 degrees the bands stretch: X in the north, C in the
    // south (truncated towards zero).
    uitest::freshConfiguration();
    EXPECT_TRUE(CoordinateFormating(0, 3).formatPosition(87.9, 10.0, 1, 0, 0.0f).startsWith(" UTMREF 32X "));
    // Counted in steps of 8 degrees from 80 south, -87.9 gives -7.9 / 8, which truncates to 0 and
    // so to band C. At -88 the quotient is -1, and the table above expects no band there.
    EXPECT_TRUE(CoordinateFormating(0, 3).formatPosition(-87.9, 10.0, 1, 0, 0.0f).startsWith(" UTMREF 32C "));
    EXPECT_TRUE(CoordinateFormating(0, 3).formatPosition(-80.1, 10.0, 1, 0, 0.0f).startsWith(" UTMREF 32C "));
    for (const Case& c : cases) {
        // The settings go in before the formatter is constructed, so the row holds whether they
        // are read on construction or on formatting. EGM96Ortho is what makes the expert row end
        // in the orthometric label.
        uitest::freshConfiguration(c.ini);
        EXPECT_EQ(CoordinateFormating(CoordinateFormating::EGM96Ortho, c.format)
                      .formatPosition(c.lat, c.lon, c.pad, c.flags, c.height),
            deg(c.expected))
            << c.what;
    }
}

TEST(CoordinateFormating, OnlySystemOneWithExpertLabellingAddsTheGeoid)
{
    double undulation = 0.0;
    // Both are assertions because the rest is worthless without them: with an undulation near
    // zero, the height of system 1 could not be told from the unchanged 2000.
    ASSERT_TRUE(queryGeoidHeight(47.5, 11.25, undulation)) << "the EGM96 grid of proj-data";
    ASSERT_GT(std::fabs(undulation), 10.0);
    // Reads the height back from a whole display line as a number and the text after the unit.
    // Format 5 has no colon in its angles, so the first ": " belongs to the height.
    const auto heightOf = [](int system) {
        const QString text = CoordinateFormating(system, 5).formatPosition(47.5, 11.25, 1, 0, 2000.0f);
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral(": ([0-9.]+) m(.*)$")).match(text);
        // "2.000" loses its grouping dot and becomes 2000. If the pattern does not match, the
        // captures are empty and the number is 0, which fails every comparison below.
        return std::make_pair(match.captured(1).remove(QLatin1Char('.')).toInt(), match.captured(2));
    };
    uitest::freshConfiguration();
    // Without expert labelling even system 1 leaves the height as it came and adds no label.
    for (int system = 0; system <= 4; ++system)
        EXPECT_EQ(heightOf(system), std::make_pair(2000, QStringLiteral(" "))) << "system " << system;
    uitest::freshConfiguration({ { "OSD_HEIGHTSYSTEM_EXPERT_LABELING", "1" } });
    // System 0, the code for an unknown name, stays unlabelled even in expert mode.
    EXPECT_EQ(heightOf(0), std::make_pair(2000, QStringLiteral(" ")));
    // The sum is formed in float, the type of the height parameter, and then truncated as the
    // display does, so both sides lose the same fraction.
    EXPECT_EQ(heightOf(1), std::make_pair(int(std::trunc(2000.0f + float(undulation))), QStringLiteral(" (ellipsoidisch)")));
    for (int system = 2; system <= 4; ++system)
        EXPECT_EQ(heightOf(system), std::make_pair(2000, QStringLiteral(" (orthometrisch)"))) << "system " << system;
}

// A catalogue of a few texts of the formatter's context.
class CompassTranslator : public QTranslator {
public:
    explicit CompassTranslator(QString compass, QString thousands)
        : m_compass(std::move(compass))
        , m_thousands(std::move(thousands))
    {
    }
    // A QTranslator without a loaded file reports itself empty; the texts here come from
    // translate(), so it has to say otherwise.
    bool isEmpty() const override { return false; }
    // Context and source text must both match, so the same "." in another context is left alone.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "CoordinateFormating") == 0 && qstrcmp(source, "NSOW") == 0)
            return m_compass;
        if (qstrcmp(context, "CoordinateFormating") == 0 && qstrcmp(source, ".") == 0)
            return m_thousands;
        if (qstrcmp(context, "OSD Display") == 0 && qstrcmp(source, "<height>: ") == 0)
            return QStringLiteral("Height: ");
        // A null string means no translation, and Qt goes on to the next translator or to the
        // source text.
        return QString();
    }

private:
    // One letter each for north, south, east and west, in that order; "NSOW" has the O for east.
    QString m_compass;
    QString m_thousands;
};

TEST(CoordinateFormating, TranslatedLettersAndSeparators)
{
    uitest::freshConfiguration();
    {
        CompassTranslator english(QStringLiteral("NSEW"), QStringLiteral(","));
        QCoreApplication::installTranslator(&english);
        // The expected text spells out "Height: ", so deg() only has to put in the degree sign.
        // The thousands separator becomes a comma like the decimal one, which does not come from
        // this catalogue.
        EXPECT_EQ(CoordinateFormating(0, 5).formatPosition(-1.5, -2.5, 1, 0, 1234.0f),
            deg(" 01,50000~ S 02,50000~ W Height: 1,234 m "));
        EXPECT_EQ(CoordinateFormating(0, 5).formatPosition(1.5, 2.5, 1, 0, 0.0f),
            deg(" 01,50000~ N 02,50000~ E Height: 0 m "));
        // Taken out before the next one goes in, as Qt asks installed translators in turn and
        // leftovers could answer for it.
        QCoreApplication::removeTranslator(&english);
    }
    {
        // Too short a translation: the letters fall back to "NSOW".
        CompassTranslator shortOne(QStringLiteral("NS"), QStringLiteral("."));
        QCoreApplication::installTranslator(&shortOne);
        // The two lines together need all four letters. N and S are the same in both sets, so it
        // is O and W that prove the fallback.
        EXPECT_EQ(CoordinateFormating(0, 5).formatPosition(-1.5, -2.5, 1, 0, 0.0f),
            deg(" 01,50000~ S 02,50000~ W Height: 0 m "));
        EXPECT_EQ(CoordinateFormating(0, 5).formatPosition(1.5, 2.5, 1, 0, 0.0f),
            deg(" 01,50000~ N 02,50000~ O Height: 0 m "));
        QCoreApplication::removeTranslator(&shortOne);
    }
}

TEST(CoordinateFormating, FormatAndSystemNames)
{
    // Names are case-sensitive, and an unknown or empty one gives 0, which shows seconds just as 1
    // does.
    const std::pair<const char*, int> formats[] = { { "UTM", 2 }, { "UTMREF", 3 }, { "LATLON", 1 },
        { "LATLON_DMS", 1 }, { "LATLON_DM", 4 }, { "LATLON_D", 5 }, { "latlon", 0 }, { "MGRS", 0 }, { "", 0 } };
    for (const auto& [name, code] : formats)
        EXPECT_EQ(CoordinateFormating::positionFormatOf(QString::fromLatin1(name)), code) << name;
    // These codes are the first constructor argument; 1 is the system for which the geoid is added
    // in expert mode.
    const std::pair<const char*, int> systems[] = { { "WGS84ELLPS", 1 }, { "WGS84ORTHO", 2 }, { "EGM96ORTHO", 3 },
        { "EGM08ORTHO", 4 }, { "egm96ortho", 0 }, { "", 0 } };
    for (const auto& [name, code] : systems)
        EXPECT_EQ(CoordinateFormating::heightSystemOf(QString::fromLatin1(name)), code) << name;
    uitest::freshConfiguration();
    EXPECT_EQ(CoordinateFormating::separationSpaces(), 5);
    uitest::freshConfiguration({ { "OSD_SEPARATION_SPACES", "2" } });
    EXPECT_EQ(CoordinateFormating::separationSpaces(), 2);
}

// ---- UTM and grid references against GeoConvert ----

QString geoConvert(const QStringList& arguments, double lat, double lon)
{
    QProcess process;
    process.start(QStringLiteral("GeoConvert"), arguments);
    // The message is returned as if it were output. Split at spaces it has more than three pieces,
    // so the caller's size check fails and prints it.
    if (!process.waitForStarted())
        return QStringLiteral("GeoConvert did not start (geographiclib-tools, scripts/install-deps)");
    // Nine decimals keep points such as 5.9999999 on their own side of a zone edge.
    process.write(QString::asprintf("%.9f %.9f\n", lat, lon).toLatin1());
    // End of input lets GeoConvert finish; otherwise waitForFinished() would sit out its timeout.
    process.closeWriteChannel();
    process.waitForFinished();
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

TEST(CoordinateFormating, UtmAndGridReferenceAgreeWithGeoConvert)
{
    uitest::freshConfiguration();
    struct Point {
        double lat, lon;
        int plainZone; // the zone by longitude alone where the grid has an exception; else 0
    };
    // Zone edges, band edges, the equator from both sides, the ends of the
    // grid and its exceptions (for which the longitude alone decides).
    const Point points[] = {
        { 47.5, 11.25, 0 },
        { 46.0, 6.0, 0 },
        { 46.0, 5.9999999, 0 },
        { 0.0, 6.0, 0 },
        { -0.000001, 5.999999, 0 },
        { 0.000001, -0.000001, 0 },
        { 0.0, 0.0, 0 },
        { 8.0, 0.5, 0 },
        { 7.9999999, 0.5, 0 },
        { -8.0, -3.0, 0 },
        { 72.0, 179.999999, 0 },
        { 71.9999999, -179.999999, 0 },
        { -80.0, 10.0, 0 },
        { -79.99999, -180.0, 0 },
        { 83.99999, 10.0, 32 },
        { 56.0, 3.0, 31 },
        { 60.5, 5.0, 31 },
        { 78.2, 15.6, 33 },
        { 78.2, 10.0, 32 },
        { -33.8568, 151.2153, 0 },
        { 64.0, -21.9, 0 },
        { 40.0, -74.0, 0 },
    };
    // A failed ASSERT ends the whole test at that point, whereas a failed EXPECT lets the
    // remaining points run.
    for (const Point& p : points) {
        const QString where = QString::asprintf("%.7f %.7f", p.lat, p.lon);
        QStringList zoneArguments;
        // GeoConvert applies the grid's exceptions unless -z names a zone. At 60.5 north, 5 east
        // it would choose 32, while longitude alone gives (5 + 180) / 6 = 30.8, cut to 30, plus 1,
        // so 31.
        if (p.plainZone)
            zoneArguments << QStringLiteral("-z") << QString::number(p.plainZone);

        // UTM: "32n 669451.472 5263183.388"; the display truncates to metres.
        const QStringList utm
            = geoConvert(QStringList { QStringLiteral("-u"), QStringLiteral("-p"), QStringLiteral("3") } + zoneArguments,
                p.lat, p.lon)
                  .split(QLatin1Char(' '));
        // Guards the indexing below. Three decimals are requested so that the truncation happens
        // here; whole metres from the tool could already be rounded up.
        ASSERT_EQ(utm.size(), 3) << where.toStdString() << " " << utm.join(' ').toStdString();
        // Going through an integer drops a leading zero, so "01n" gives zone 1.
        const QString zone = QString::number(utm[0].left(utm[0].size() - 1).toInt());
        const QString hemisphere = utm[0].right(1).toUpper();
        // Grouping is left to formatMetres(), which has its own test. Whole metres below
        // 10,000,000 are under 2^24, so the cast to float keeps them exact.
        const QString expectedUtm = QStringLiteral(" UTM ") + zone + QLatin1Char(':') + hemisphere + QLatin1Char(' ')
            + CoordinateFormating::formatMetres(float(std::trunc(utm[1].toDouble())), QStringLiteral("."), 0)
            + QStringLiteral(" E ")
            + CoordinateFormating::formatMetres(float(std::trunc(utm[2].toDouble())), QStringLiteral("."), 0)
            + QStringLiteral(" <height>: 0 m ");
        EXPECT_EQ(CoordinateFormating(0, 2).formatPosition(p.lat, p.lon, 1, 0, 0.0f), local(expectedUtm))
            << where.toStdString();

        // Grid reference: "32TPT6945163183", the zone with two digits.
        const QString mgrs = geoConvert(QStringList { QStringLiteral("-m") } + zoneArguments, p.lat, p.lon);
        // Zone, band, square letters and five digits each for easting and northing. The anchors
        // turn an error text or a shorter reference into a failed match.
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("^(\\d\\d)([C-X])([A-Z]{2})(\\d{5})(\\d{5})$")).match(mgrs);
        ASSERT_TRUE(m.hasMatch()) << where.toStdString() << " " << mgrs.toStdString();
        const QString expectedReference = QStringLiteral(" UTMREF ") + QString::number(m.captured(1).toInt())
            + m.captured(2) + QLatin1Char(' ') + m.captured(3) + QLatin1Char(' ') + m.captured(4) + QLatin1Char(' ')
            + m.captured(5) + QStringLiteral("  <height>: 0 m ");
        EXPECT_EQ(CoordinateFormating(0, 3).formatPosition(p.lat, p.lon, 1, 0, 0.0f), local(expectedReference))
            << where.toStdString();
    }
}

} // namespace

} // namespace coordinateformatingtest
