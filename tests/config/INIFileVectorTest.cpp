/*
 * Checks how an INIFile turns stored strings into 3D vectors, singly and as lists. The tests fill
 * a local store through setString, read it back through the vector getters and compare components
 * with expectVector. No file and no shared instance takes part, so the tests don't depend on
 * order.
 */
#include "config/INIFile.h"
#include "foundation/Vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void expectVector(const Vector3<double>& v, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(v.x, x);
    EXPECT_DOUBLE_EQ(v.y, y);
    EXPECT_DOUBLE_EQ(v.z, z);
}

} // namespace

TEST(INIFileVector, SingleVectorsReadWithAnySeparatorAndExpandVariables)
{
    INIFile ini;
    ini.setString("ORIGIN", "(1.5, -2, 3e2)");
    ini.setString("BRACKETS", "[4;5;6]");
    ini.setString("HEIGHT", "7");
    ini.setString("REF", "(${HEIGHT}, 8, 9)");
    // One unreadable component discards the whole vector: the result is 0, 0, 0 and not 1, 0, 3.
    ini.setString("BROKEN", "(1, two, 3)");

    expectVector(ini.getVector3d("ORIGIN"), 1.5, -2.0, 300.0);
    expectVector(ini.getVector3d("BRACKETS"), 4.0, 5.0, 6.0);
    expectVector(ini.getVector3d("REF"), 7.0, 8.0, 9.0);
    expectVector(ini.getVector3d("BROKEN"), 0.0, 0.0, 0.0);
    expectVector(ini.getVector3d("MISSING"), 0.0, 0.0, 0.0);
    expectVector(ini.getVector3dOr("MISSING", Vector3<double>(1, 2, 3)), 1.0, 2.0, 3.0);
    expectVector(ini.getVector3dOr("ORIGIN", Vector3<double>(1, 2, 3)), 1.5, -2.0, 300.0);
}

TEST(INIFileVector, ListsTakeIndexedKeysElseThePlainKeyAndPad)
{
    INIFile ini;
    ini.setString("CAM_0", "(1,1,1)");
    ini.setString("CAM_1", "(2,2,2)");
    ini.setString("CAM_3", "(4,4,4)"); // after a gap: not part of the list
    ini.setString("CAM", "(9,9,9)");
    ini.setString("SINGLE", "(5,6,7)");

    // Starting with one element makes the size check of 2 also prove that old contents are
    // replaced, not appended to.
    std::vector<Vector3<double>> list { Vector3<double>(8, 8, 8) };
    ini.getVector3dList(list, "CAM");
    ASSERT_EQ(list.size(), 2u);
    expectVector(list[1], 2.0, 2.0, 2.0);

    ini.getVector3dList(list, "SINGLE");
    ASSERT_EQ(list.size(), 1u);
    expectVector(list[0], 5.0, 6.0, 7.0);

    ini.getVector3dList(list, "NONE");
    EXPECT_TRUE(list.empty());

    std::vector<Vector3<double>> padded = ini.getPaddedVector3dList("CAM", Vector3<double>(0, 0, -1), 4);
    ASSERT_EQ(padded.size(), 4u);
    expectVector(padded[0], 1.0, 1.0, 1.0);
    expectVector(padded[3], 0.0, 0.0, -1.0);
    // The count is a minimum: asking for 1 doesn't cut the two entries found.
    EXPECT_EQ(ini.getPaddedVector3dList("CAM", Vector3<double>(), 1).size(), 2u);
}
