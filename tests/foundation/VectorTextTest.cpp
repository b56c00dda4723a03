/*
 * Pins down the text form of the vector types and some of their arithmetic. Writing gives fixed
 * decimals in parentheses, with more digits for double than for float. Reading takes single
 * characters as brackets and separators and changes the target only once the whole vector has been
 * read. The round-trip test joins both directions, within the digits that the written form keeps.
 */
#include "foundation/Vector.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

template <typename V> std::string written(const V& v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

TEST(VectorTextTest, WritesFixedDecimalsInParentheses)
{
    EXPECT_EQ(written(Vector3f(1.0f, 2.5f, -3.0f)), "(1.0000000, 2.5000000, -3.0000000)");
    EXPECT_EQ(written(Vector3d(0.1, 0.0, 0.0)), "(0.100000000000000, 0.000000000000000, 0.000000000000000)");
    EXPECT_EQ(written(Vector2i(3, -4)), "(3, -4)");
    EXPECT_EQ(written(Vector4f(1, 2, 3, 4)), "(1.0000000, 2.0000000, 3.0000000, 4.0000000)");
}

TEST(VectorTextTest, WritingRestoresPrecisionAndLeavesFixed)
{
    std::ostringstream out;
    // A precision unlike the vector's own shows whether the writer puts it back. The fixed flag
    // stays set, so 0.5 comes out as 0.500 and not as 0.5.
    out.precision(3);
    out << Vector3d(1, 2, 3) << ' ' << 0.5;
    EXPECT_EQ(out.precision(), 3);
    EXPECT_TRUE(out.flags() & std::ios_base::fixed);
    EXPECT_EQ(out.str().substr(out.str().size() - 6), " 0.500");
}

struct ReadCase {
    const char* text;
    bool ok;
    Vector3d expected;
};

TEST(VectorTextTest, ReadsAnyOneCharacterSeparators)
{
    // Differs from the values read in the good cases, so a half-written vector would show in the
    // failing ones.
    const Vector3d before(7, 8, 9);
    // "(1 2 3)" fails because x is 1, the 2 counts as separator, y is 3, the bracket is the next
    // separator and z is missing. In "1, 2, 3)" the 1 is taken as the opening bracket, and a comma
    // stands where x should be.
    const ReadCase cases[] = {
        { "(1, 2, 3)", true, { 1, 2, 3 } },
        { "(1,2,3)", true, { 1, 2, 3 } },
        { "  ( 1 ,  2 ,\t3 )", true, { 1, 2, 3 } },
        { "[1;2;3]", true, { 1, 2, 3 } },
        { "{-1.5|2e3|0.25}", true, { -1.5, 2000, 0.25 } },
        { "<0.1/-0/1e-3>", true, { 0.1, 0, 0.001 } },
        { "(0.100000000000000, 0.000000000000000, -3.000000000000000)", true, { 0.1, 0, -3 } },
        // Failures leave the vector untouched and show on the stream.
        { "(1, a, 3)", false, before },
        { "(1 2 3)", false, before }, // digits after blanks are taken as separators
        { "(1, 2)", false, before },
        { "(1, 2, 3", false, before },
        { "", false, before },
        { "1, 2, 3)", false, before },
    };
    for (const ReadCase& c : cases) {
        std::istringstream in(c.text);
        Vector3d v = before;
        in >> v;
        EXPECT_EQ(!in.fail(), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.expected) << '"' << c.text << '"';
    }
}

TEST(VectorTextTest, ReadsUnderNoSkipWsAsLexicalConversionsDo)
{
    std::istringstream in("(1, 2, 3)");
    in.unsetf(std::ios_base::skipws);
    Vector3f v;
    in >> v;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(v, Vector3f(1, 2, 3));
    // The closing bracket must be consumed too, since a conversion that wants the whole text
    // treats leftovers as a failure.
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST(VectorTextTest, OtherElementTypesAndRoundTrip)
{
    std::istringstream in("(4;5) [1,2,3,4] (10, x)");
    Vector2i a;
    Vector4f b;
    // The last vector fails at the x after its 10 was read, so an unchanged c shows that
    // components are not stored one by one.
    Vector2i c(-1, -1);
    in >> a >> b;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(a, Vector2i(4, 5));
    EXPECT_EQ(b, Vector4f(1, 2, 3, 4));
    in >> c;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(c, Vector2i(-1, -1));

    for (const Vector3f v : { Vector3f(0.1f, -2.75f, 1234.5f), Vector3f(1e-3f, 0, -0.3f) }) {
        std::stringstream s;
        s << v;
        Vector3f back;
        s >> back;
        EXPECT_EQ(back, v) << s.str();
    }
    // One third is written as 0.333333333333333, about 3.3e-16 too small, hence the tolerance for
    // x; y and z come back exactly.
    const Vector3d d(1.0 / 3.0, 123456.789, -0.5);
    std::stringstream s;
    s << d;
    Vector3d back;
    s >> back;
    EXPECT_NEAR(back.x, d.x, 1e-15);
    EXPECT_EQ(back.y, d.y);
    EXPECT_EQ(back.z, d.z);
}

TEST(VectorTest, MaxOfXAndMinYZ)
{
    // The larger of x and the smaller of y and z: max(1, min(5, 3)) is 3.
    EXPECT_EQ(Vector3f(1, 5, 3).maxOfXAndMinYZ(), 3.0f);
    EXPECT_EQ(Vector3f(4, 5, 3).maxOfXAndMinYZ(), 4.0f);
    EXPECT_EQ(Vector3f(0, 2, 6).maxOfXAndMinYZ(), 2.0f);
}

TEST(VectorTest, Arithmetic)
{
    const Vector3d a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, Vector3d(5, 7, 9));
    EXPECT_EQ(b - a, Vector3d(3, 3, 3));
    EXPECT_EQ(2.0 * a, Vector3d(2, 4, 6));
    EXPECT_EQ(a.dot(b), 32.0);
    EXPECT_EQ(a.cross(b), Vector3d(-3, 6, -3));
    EXPECT_DOUBLE_EQ(Vector3d(3, 4, 0).length(), 5.0);
    EXPECT_EQ(Vector3d(0, 0, 2).normalized(), Vector3d(0, 0, 1));
    // A zero vector stays zero; dividing by its length would give NaN.
    EXPECT_EQ(Vector3d().normalized(), Vector3d());
    EXPECT_EQ(a[2], 3.0);
}

} // namespace
