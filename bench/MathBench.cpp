// Matrix products and inverses of the shared math types against plain array
// code doing the same arithmetic (the baseline of each pair).

#include "foundation/Matrix.h"

#include <benchmark/benchmark.h>

namespace {

// Times 4x4 matrix products and inverses, each benchmark starting from the same fixed transform.
// The inputs are built before the timed loop, so a pass covers only the arithmetic and the two
// barriers that keep the compiler from dropping it. Elements are stored column by column: column
// c, row r is at index c * 4 + r.
Matrix4d sampleTransform()
{
    Matrix4d m = Matrix4d::fromRotationTranslation(Matrix3d::rotationZ(33) * Matrix3d::rotationX(12), { 1, 2, 3 });
    m.m[0] *= 1.5;
    return m;
}

void BM_ProductBaselineArrays(benchmark::State& state)
{
    double a[16], b[16], r[16];
    const Matrix4d s = sampleTransform();
    for (int i = 0; i < 16; ++i)
        a[i] = b[i] = s.m[i];
    for (auto _ : state) {
        // Without this the compiler could compute the product once ahead of the loop, as the
        // inputs never change.
        benchmark::DoNotOptimize(a);
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += a[k * 4 + row] * b[c * 4 + k];
                // For c = 1 and row = 2 this fills r[6] with a[2]*b[4] + a[6]*b[5] + a[10]*b[6] +
                // a[14]*b[7].
                r[c * 4 + row] = sum;
            }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ProductBaselineArrays);

void BM_ProductMatrix4d(benchmark::State& state)
{
    Matrix4d a = sampleTransform(), b = sampleTransform();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Matrix4d r = a * b;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ProductMatrix4d);

// Baseline for the affine inverse: transpose the block, map the translation back.
void BM_RigidInverseBaselineTranspose(benchmark::State& state)
{
    Matrix4d a = sampleTransform();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Matrix4d r;
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                r.m[c * 4 + row] = a.m[row * 4 + c];
        // Must follow the transpose: it reads the finished block in r and yields minus that block
        // times a's translation.
        for (int row = 0; row < 3; ++row)
            r.m[12 + row] = -(r.m[row] * a.m[12] + r.m[4 + row] * a.m[13] + r.m[8 + row] * a.m[14]);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RigidInverseBaselineTranspose);

void BM_RigidInverse(benchmark::State& state)
{
    Matrix4d a = sampleTransform();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Matrix4d r = a.rigidInverse();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RigidInverse);

void BM_Inverse(benchmark::State& state)
{
    Matrix4d a = sampleTransform();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Matrix4d r = a.inverse();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Inverse);

} // namespace
