#include "engine/geo/GdalDriverRegistration.h"

#include <gdal.h>
#include <ogr_api.h>

#include <mutex>

bool registerGdalDriversOnce()
{
    static std::once_flag once;
    bool registered = false;
    std::call_once(once, [&registered] {
        GDALAllRegister();
        registered = true;
    });
    return registered;
}

bool registerOgrDriversOnce()
{
    static std::once_flag once;
    bool registered = false;
    std::call_once(once, [&registered] {
        OGRRegisterAll();
        registered = true;
    });
    return registered;
}
