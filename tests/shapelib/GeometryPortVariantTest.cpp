// Geometry ports in front of other ports (the plain decorator and the
// reverse port) and the port of multi-line features, part by part.

#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectGeometryPortDecorator.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

using namespace shapetest;

namespace portvariants {

// Heights 1 to 4 follow the order along the line and X stands off it with height 9, so each vertex
// can be told apart. Whole metres of this size are exact in a float, which allows comparison with
// ==.
const Vector3f A(600000, 5200000, 1), B(600100, 5200000, 2), C(600200, 5200000, 3), D(600300, 5200000, 4),
    X(600150, 5200050, 9);

// Takes the base class, so the wrapped port and the ports in front of it are read in the same way.
std::vector<Vector3f> pointsOf(const shp::SHPObjectGeometryPort& port)
{
    std::vector<Vector3f> out;
    for (int i = 0; i < port.getNumPoints(); ++i) {
        Vector3f p;
        port.getPoint(p, i);
        out.push_back(p);
    }
    return out;
}

class LineOfThree : public testing::Test {
protected:
    void SetUp() override
    {
        layer.add(line({ { A.x, A.y, A.z }, { B.x, B.y, B.z }, { C.x, C.y, C.z } }));
        ASSERT_TRUE(layer.openIn(file));
        port = firstObject(file)->dataPort()->getGeometryPort();
        ASSERT_NE(port, nullptr);
    }
    configtest::IniScope ini;
    // Comes before file so that it is destroyed after the file opened from it.
    MemoryLayer layer { wkbLineString25D };
    shp::SHPShapefile file;
    shp::SHPObjectGeometryPort* port = nullptr;
};

} // namespace portvariants

using namespace portvariants;

TEST_F(LineOfThree, ReversePortMirrorsEveryIndex)
{
    // With n points, reversed index i stands for wrapped index n - 1 - i. Here reversed 0 is C,
    // wrapped index 2.
    shp::SHPObjectReverseGeometryPort reverse(port);
    EXPECT_EQ(reverse.getNumPoints(), 3);
    EXPECT_EQ(pointsOf(reverse), (std::vector<Vector3f> { C, B, A }));
    Vector3d g, wrappedG;
    reverse.getGeodeticPoint(g, 0);
    port->getGeodeticPoint(wrappedG, 2);
    EXPECT_EQ(g, wrappedG);

    // The steps build on each other, so their order matters. Appending to the reversed line means
    // inserting at wrapped index 0. Inserting uses n - i instead of n - 1 - i: reversed 1 of three
    // points becomes wrapped 3 - 1 = 2, between B and C.
    struct Step {
        const char* what;
        std::function<void()> edit;
        std::vector<Vector3f> wrapped;
    } steps[] = {
        { "set 0 changes C", [&] { reverse.setPoint(0, X); }, { A, B, X } },
        { "undo", [&] { reverse.setPoint(0, C); }, { A, B, C } },
        { "add D goes first", [&] { reverse.addPoint(D); }, { D, A, B, C } },
        { "remove reversed 3 is D", [&] { reverse.removePoint(3); }, { A, B, C } },
        { "insert at 1", [&] { reverse.insertPoint(1, X); }, { A, B, X, C } },
    };
    for (const Step& s : steps) {
        s.edit();
        EXPECT_EQ(pointsOf(*port), s.wrapped) << s.what;
    }
    EXPECT_EQ(pointsOf(reverse), (std::vector<Vector3f> { C, X, B, A }));
}

TEST_F(LineOfThree, DecoratorPassesOnAndHasNoDataPortOfItsOwn)
{
    shp::SHPObjectGeometryPortDecorator decorator(port);
    EXPECT_EQ(pointsOf(decorator), (std::vector<Vector3f> { A, B, C }));
    EXPECT_EQ(decorator.getGeometryType(), port->getGeometryType());
    EXPECT_EQ(decorator.getShapefile(), &file);
    EXPECT_EQ(decorator.getDataPort(), nullptr);
    shp::SHPObjectDefaultDataPort* own = port->getDataPort();
    std::unique_ptr<shp::SHPObjectPersistentDataPort> other(
        dynamic_cast<shp::SHPObjectPersistentDataPort*>(own)->clone());
    // Setting a data port on the decorator reaches the wrapped port, while the decorator itself
    // still reports none.
    decorator.setDataPort(other.get());
    EXPECT_EQ(decorator.getDataPort(), nullptr);
    EXPECT_EQ(port->getDataPort(), other.get());
    // The original must be back before the clone is destroyed at the end of the test, or the
    // wrapped port would keep a dangling pointer.
    port->setDataPort(own);
    decorator.addPoint(D);
    EXPECT_EQ(pointsOf(*port), (std::vector<Vector3f> { A, B, C, D }));
    Vector3f scaled, wrappedScaled;
    decorator.getScaledPoint(scaled, 1);
    port->getScaledPoint(wrappedScaled, 1);
    EXPECT_EQ(scaled, wrappedScaled);
}

TEST(MultiLinePort, OnePartAtATimeAndNoneOutsideTheParts)
{
    configtest::IniScope ini;
    MemoryLayer layer(wkbMultiLineString25D);
    auto* multi = new OGRMultiLineString();
    // addGeometryDirectly takes ownership of the new line, so nothing is deleted here.
    multi->addGeometryDirectly(line({ { A.x, A.y, A.z }, { B.x, B.y, B.z } }));
    multi->addGeometryDirectly(line({ { C.x, C.y, C.z }, { D.x, D.y, D.z } }));
    layer.add(multi);
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    auto* port = dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(
        firstObject(file)->dataPort()->getGeometryPort());
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->getNumParts(), 2);
    const OGRGeometry* geometry = port->feature()->GetGeometryRef();
    // A copy is needed because the edits below work on the feature's own geometry.
    const std::unique_ptr<OGRGeometry> before(geometry->clone());
    for (int part : { -1, 2, 7 }) {
        // An index outside 0 and 1 selects nothing: the port reports no points and the four edits
        // leave the geometry equal to the copy.
        port->selectPart(part);
        EXPECT_EQ(port->getNumPoints(), 0) << part;
        port->addPoint(X);
        port->setPoint(0, X);
        port->insertPoint(0, X);
        port->removePoint(0);
        EXPECT_TRUE(port->feature()->GetGeometryRef()->Equals(before.get())) << part;
    }
    // Edits of one part keep the other.
    port->selectPart(1);
    // Part 1 goes from C, D to C, X, D, and removing index 0 leaves X, D.
    port->insertPoint(1, X);
    port->removePoint(0);
    EXPECT_EQ(pointsOf(*port), (std::vector<Vector3f> { X, D }));
    port->selectPart(0);
    EXPECT_EQ(pointsOf(*port), (std::vector<Vector3f> { A, B }));
    EXPECT_EQ(port->getNumParts(), 2);
}
