/*
 * Checks the matrix types against results worked out by hand: storage order, products, projection,
 * inverses and text form. Elements are stored column by column, but expected values are easier to
 * read by row, so rows3() and rows4() translate from rows to storage. The expectNear helpers then
 * compare the raw element arrays within a tolerance, while exact comparison is kept for results
 * that must match to the last bit, such as the zero matrix returned for a singular input.
 */
#include "foundation/Matrix.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds a matrix from rows as written on paper.
Matrix3d rows3(std::initializer_list<double> r)
{
    Matrix3d m = Matrix3d::zero();
    int i = 0;
    for (double v : r) {
        // i / 3 is the row and i % 3 the column: the sixth value (i = 5) goes to (1, 2), which is
        // stored in m[7]. More than nine values would run past the matrix.
        m(i / 3, i % 3) = v;
        ++i;
    }
    return m;
}

Matrix4d rows4(std::initializer_list<double> r)
{
    // Starting from zero means that a list with fewer than 16 values leaves the remaining elements
    // 0.
    Matrix4d m = Matrix4d::zero();
    int i = 0;
    for (double v : r) {
        m(i / 4, i % 4) = v;
        ++i;
    }
    return m;
}

// N is the number of rows, which cannot be deduced from the arguments; the wrappers below supply
// it. The reported index follows the storage: element 7 of a 4x4 matrix is row 3, column 1.
template <typename M, int N> void expectNear(const M& actual, const M& expected, double tolerance = 1e-12)
{
    for (int i = 0; i < N * N; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}
void expectNear3(const Matrix3d& a, const Matrix3d& e)
{
    expectNear<Matrix3d, 3>(a, e);
}
void expectNear4(const Matrix4d& a, const Matrix4d& e, double tol = 1e-12)
{
    expectNear<Matrix4d, 4>(a, e, tol);
}

TEST(MatrixTest, StorageIsColumnByColumn)
{
    const Matrix3d m = Matrix3d::fromColumns({ 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 });
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m.m[i], i + 1.0);
    // Row 0, column 1 is the first element of the second column, m[3] = 4. Transposed, the same
    // place holds the old (1, 0), m[1] = 2.
    EXPECT_EQ(m(0, 1), 4.0);
    EXPECT_EQ(m.transposed()(0, 1), 2.0);

    // Angles are in degrees, 30 being pi/6. The nine-value constructor takes storage order, so (c,
    // s, 0) is the first column, the image of the x axis.
    const Matrix3d rz = Matrix3d::rotationZ(30);
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    expectNear3(rz, Matrix3d(c, s, 0, -s, c, 0, 0, 0, 1));

    // The first column (0, 0, -1) shows that a positive turn about y takes x to -z.
    const Matrix4f ry = Matrix4f::rotationY(90);
    const float expected[16] = { 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1 };
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ry.m[i], expected[i], 1e-6f) << i;
}

TEST(MatrixTest, MultiplyPutsOtherOnTheLeft)
{
    const Matrix4d t = Matrix4d::translation({ 1, 2, 3 });
    const Matrix4d r = Matrix4d::rotationZ(90);
    Matrix4d result;
    r.multiply(result, t); // t * r: rotate, then translate
    expectNear4(result, t * r);
    // The rotation takes (1, 0, 0) to (0, 1, 0), and the translation by (1, 2, 3) then gives (1,
    // 3, 3). The other order would give (-2, 2, 3).
    const Vector3d p = result.transformPoint({ 1, 0, 0 });
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 3, 1e-12);
    EXPECT_NEAR(p.z, 3, 1e-12);
    // Aliasing the result with an operand is allowed.
    Matrix4d alias = r;
    // Fails if elements of the result are written while they are still needed as input.
    alias.multiply(alias, t);
    expectNear4(alias, t * r);
}

TEST(MatrixTest, FrustumMatchesOpenGL)
{
    // With these bounds: 2/4 = 0.5 twice, 2/4 = 0.5 for the x offset, 0/4 = 0 for y, -4/2 = -2 and
    // -6/2 = -3.
    const Matrix4d f = Matrix4d::frustum(-1, 3, -2, 2, 1, 3);
    // glFrustum: 2n/(r-l), 2n/(t-b), (r+l)/(r-l), (t+b)/(t-b), -(f+n)/(f-n), -2fn/(f-n)
    expectNear4(f, rows4({ 0.5, 0, 0.5, 0, 0, 0.5, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0 }));
}

TEST(MatrixTest, InversesOfKnownMatrices)
{
    // Integer matrix with determinant 1 and a textbook inverse.
    bool ok = false;
    const Matrix3d a = rows3({ 1, 2, 3, 0, 1, 4, 5, 6, 0 });
    expectNear3(a.inverse(&ok), rows3({ -24, 18, 5, 20, -15, -4, -5, 4, 1 }));
    EXPECT_TRUE(ok);
    // Expanded along the first row: 1 * (0 - 24) - 2 * (0 - 20) + 3 * (0 - 5) = -24 + 40 - 15 = 1.
    EXPECT_DOUBLE_EQ(a.determinant(), 1.0);

    // H * H = 4 I, so H^-1 = H / 4.
    const Matrix4d h = rows4({ 1, 1, 1, -1, 1, 1, -1, 1, 1, -1, 1, 1, -1, 1, 1, 1 });
    expectNear4(h.inverse(&ok), h.scaled(0.25));
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(h.determinant(), -16.0);

    // Scale plus translation.
    const Matrix4d st = rows4({ 2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1 });
    // The scales become 1/2, 1/4 and 1/8, and the translation is negated and scaled with them:
    // -1/2, -2/4 and -3/8.
    expectNear4(st.inverse(), rows4({ 0.5, 0, 0, -0.5, 0, 0.25, 0, -0.5, 0, 0, 0.125, -0.375, 0, 0, 0, 1 }));

    // A dense matrix without structure: both products give the identity.
    const Matrix4d dense = rows4({ 3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3 });
    const Matrix4d denseInverse = dense.inverse(&ok);
    EXPECT_TRUE(ok);
    expectNear4(dense * denseInverse, Matrix4d::identity(), 1e-12);
    expectNear4(denseInverse * dense, Matrix4d::identity(), 1e-12);

    // A projection has a proper inverse too.
    const Matrix4d f = Matrix4d::frustum(-0.5, 0.7, -0.3, 0.4, 0.1, 1000);
    expectNear4(f * f.inverse(&ok), Matrix4d::identity(), 1e-9);
    EXPECT_TRUE(ok);
}

TEST(MatrixTest, SingularMatricesAreReported)
{
    // Starts as true, so that the checks for false prove the call wrote the flag.
    bool ok = true;
    // Determinant 1e-11: treated as singular.
    EXPECT_EQ(rows3({ 1e-11, 0, 0, 0, 1, 0, 0, 0, 1 }).inverse(&ok), Matrix3d::zero());
    EXPECT_FALSE(ok);

    const Matrix4d singulars[] = {
        rows4({ 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0 }), // two proportional rows
        rows4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }), // flattened axis
        Matrix4d::zero(),
    };
    for (const Matrix4d& m : singulars) {
        // The previous call left the flag false, so it is set again for each matrix.
        ok = true;
        EXPECT_EQ(m.inverse(&ok), Matrix4d::zero());
        EXPECT_FALSE(ok);
    }
    ok = true;
    // The flattened z axis makes the determinant of the upper 3x3 block 0, so the rigid inverse
    // fails as well.
    EXPECT_EQ(singulars[1].rigidInverse(&ok), Matrix4d::zero());
    EXPECT_FALSE(ok);
}

TEST(MatrixTest, RigidInverse)
{
    bool ok = false;
    // Rotation by 90 degrees about z, translated by (1, 2, 3): the block is
    // transposed and the translation mapped back through it.
    const Matrix4d m = Matrix4d::fromRotationTranslation(Matrix3d::rotationZ(90), { 1, 2, 3 });
    const Matrix4d inv = m.rigidInverse(&ok);
    EXPECT_TRUE(ok);
    expectNear3(inv.rotation(), m.rotation().transposed());
    // The new translation is minus the transposed block times (1, 2, 3): the product is (2, -1,
    // 3), hence -2, 1, -3 in the last column.
    expectNear4(inv, rows4({ 0, 1, 0, -2, -1, 0, 0, 1, 0, 0, 1, -3, 0, 0, 0, 1 }));
    expectNear4(m * inv, Matrix4d::identity());

    // A mirroring transform (determinant -1) is inverted, not zeroed.
    const Matrix4d mirror = Matrix4d::fromRotationTranslation(rows3({ 1, 0, 0, 0, 1, 0, 0, 0, -1 }), { 5, 6, 7 });
    const Matrix4d mirrorInverse = mirror.rigidInverse(&ok);
    EXPECT_TRUE(ok);
    expectNear4(mirror * mirrorInverse, Matrix4d::identity());
    expectNear4(mirrorInverse, mirror.inverse());

    // Whatever the bottom row held, the result is affine.
    Matrix4d skewed = m;
    // m[3] is the first element of the bottom row and m[15] its last, so the result must end in 0
    // and 1 there.
    skewed.m[3] = 7;
    EXPECT_EQ(skewed.rigidInverse().m[3], 0.0);
    EXPECT_EQ(skewed.rigidInverse().m[15], 1.0);
}

TEST(MatrixTextTest, Matrix4dIsWrittenRowByRow)
{
    Matrix4d m = Matrix4d::fromRotationTranslation(Matrix3d(), { 1.5, -2, 30 });
    m(0, 1) = 0.25;
    std::ostringstream out;
    // A width set by the caller must not disturb the columns and must still be there afterwards.
    out.width(3);
    out << m;
    EXPECT_EQ(out.str(),
        "         1.0000         0.2500         0.0000         1.5000\n"
        "         0.0000         1.0000         0.0000        -2.0000\n"
        "         0.0000         0.0000         1.0000        30.0000\n"
        "         0.0000         0.0000         0.0000         1.0000\n");
    EXPECT_FALSE(out.flags() & std::ios_base::fixed);
    EXPECT_EQ(out.width(), 3);
    // Unlike the width and the fixed flag, the precision is not put back: the stream's default of
    // 6 has become the 4 decimals just used.
    EXPECT_EQ(out.precision(), 4);

    // The precision is a setting shared by all matrix output, so it is restored for later tests.
    const int old = matrixTextPrecision();
    setMatrixTextPrecision(12);
    std::ostringstream wide;
    wide << Matrix4d();
    setMatrixTextPrecision(old);
    EXPECT_EQ(wide.str().substr(0, 24), "         1.000000000000 ");
    // A field is 11 characters wider than the precision: 15 at 4 decimals, 23 at 12. Four fields
    // put the first line end at index 92.
    EXPECT_EQ(wide.str().find('\n'), 4u * 23u);
}

TEST(MatrixTextTest, ReadsRowAfterRow)
{
    std::istringstream in("1 2 3\n4 5 6\n7 8 9");
    Matrix3d m;
    in >> m;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(m, rows3({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

    std::istringstream bad("1 2 3 4 x 6 7 8 9");
    Matrix3d kept;
    bad >> kept;
    EXPECT_TRUE(bad.fail());
    // Four values were read before the x, yet the target keeps its initial identity: a failed read
    // changes nothing.
    EXPECT_EQ(kept, Matrix3d::identity());

    // A written 4x4 matrix reads back.
    const Matrix4d h = rows4({ 1, 1, 1, -1, 1, 1, -1, 1, 1, -1, 1, 1, -1, 1, 1, 1.5 });
    std::stringstream s;
    s << h;
    Matrix4d back = Matrix4d::zero();
    s >> back;
    EXPECT_EQ(back, h);
}

} // namespace
