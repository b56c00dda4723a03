#include "engine/geo/GdalDriverRegistration.h"

#include <gdal.h>

#include <atomic>
#include <mutex>

namespace {

// OGRRegisterAll is GDALAllRegister under another name: the raster and the
// vector drivers are one registration, and it must run once only, because
// GDAL's per-driver "registered yet?" check and the registration that follows
// are two steps, and two registrations at once can list a driver twice.
std::mutex g_registrationMutex;
std::atomic<bool> g_registered { false };
// Set while this thread registers: a call from inside the registration (a
// handler GDAL calls back) returns at once instead of waiting for itself.
thread_local bool t_registering = false;

bool registerAllDriversOnce()
{
    if (g_registered.load(std::memory_order_acquire) || t_registering)
        return false;
    // A plain mutex rather than std::call_once: its waits are visible to
    // the lock-order checks of the thread sanitizer build, so any order
    // against GDAL's own locks would be reported there. Nothing of ours
    // holds it except around the registration, and GDAL never calls into
    // code that takes it.
    std::lock_guard<std::mutex> lock(g_registrationMutex);
    if (g_registered.load(std::memory_order_relaxed))
        return false;
    t_registering = true;
    GDALAllRegister();
    t_registering = false;
    g_registered.store(true, std::memory_order_release);
    return true;
}

} // namespace

bool registerGdalDriversOnce()
{
    return registerAllDriversOnce();
}

bool registerOgrDriversOnce()
{
    return registerAllDriversOnce();
}
