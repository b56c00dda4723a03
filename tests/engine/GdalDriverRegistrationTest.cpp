#include "engine/geo/GdalDriverRegistration.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Raster and vector registrations started together from many threads: at
// most one call registers (none when an earlier test of this program did),
// every call returns with the drivers of both kinds in place, and no driver
// is listed twice. GDAL's vector registration is its raster registration,
// so two registrations running at once would list drivers twice.
TEST(GdalDriverRegistration, RasterAndVectorRegistrationsFromManyThreadsRegisterOnce)
{
    constexpr int kThreads = 8;
    std::atomic<int> waiting { kThreads };
    std::atomic<int> registered { 0 };
    std::atomic<int> withoutDrivers { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            const bool did = i % 2 == 0 ? registerGdalDriversOnce() : registerOgrDriversOnce();
            if (did)
                registered.fetch_add(1);
            if (!GDALGetDriverByName("GTiff") || !GDALGetDriverByName("ESRI Shapefile"))
                withoutDrivers.fetch_add(1);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(registered.load(), 1);
    EXPECT_EQ(withoutDrivers.load(), 0);
    EXPECT_FALSE(registerGdalDriversOnce());
    EXPECT_FALSE(registerOgrDriversOnce());

    std::multiset<std::string> names;
    for (int i = 0; i < GDALGetDriverCount(); ++i)
        names.insert(GDALGetDescription(GDALGetDriver(i)));
    EXPECT_GT(names.size(), 10u);
    for (const std::string& name : names)
        EXPECT_EQ(names.count(name), 1u) << name;
}
