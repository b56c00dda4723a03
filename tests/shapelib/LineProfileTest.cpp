// The profile line of line and multi-line features.

#include "shapelib/SHPLineProfile.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

using namespace shapetest;

TEST(LineProfile, LongestPartOfAMultiLineFirstOfEquals)
{
    configtest::IniScope ini;
    struct Case {
        const char* what;
        std::vector<double> lengths;
        int chosen;
    } cases[] = {
        { "the longest", { 100, 900, 300 }, 1 },
        { "equal: the first", { 500, 200, 500 }, 0 },
    };
    for (const Case& c : cases) {
        MemoryLayer layer(wkbMultiLineString);
        auto* multi = new OGRMultiLineString();
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            OGRLineString part;
            // Parts run due east, 1000 apart in northing, so a part's length is exactly the number
            // in the case.
            part.addPoint(600000, 5200000 + 1000.0 * double(i));
            part.addPoint(600000 + c.lengths[i], 5200000 + 1000.0 * double(i));
            // addGeometry copies the part, so the local may go at the end of the pass.
            multi->addGeometry(&part);
        }
        layer.add(multi);
        shp::SHPShapefile file;
        ASSERT_TRUE(layer.openIn(file));
        auto* port = dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(
            firstObject(file)->dataPort()->getGeometryPort());
        ASSERT_NE(port, nullptr) << c.what;
        // Selecting the last part first makes the return to part 0 visible; a port left alone
        // could already stand there.
        port->selectPart(2);
        shp::SHPLineProfile profile(port);
        EXPECT_TRUE(profile.ownsPort());
        EXPECT_EQ(port->selectedPart(), 0) << "the given port goes back to part 0";
        auto* own = dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(profile.port());
        ASSERT_NE(own, nullptr);
        // The profile's own port keeps the chosen part selected, apart from the given one. With
        // 500, 200, 500 the later equal part does not replace the first.
        EXPECT_EQ(own->selectedPart(), c.chosen) << c.what;
        profile.release();
        EXPECT_EQ(profile.port(), nullptr);
    }
    MemoryLayer plain(wkbLineString);
    plain.add(line({ { 600000, 5200000 }, { 600100, 5200000 } }));
    shp::SHPShapefile file;
    ASSERT_TRUE(plain.openIn(file));
    shp::SHPObjectGeometryPort* port = firstObject(file)->dataPort()->getGeometryPort();
    shp::SHPLineProfile profile(port);
    // A plain line has no part to choose, so the profile works on the given port itself and does
    // not own it.
    EXPECT_FALSE(profile.ownsPort());
    EXPECT_EQ(profile.port(), port);
}
