#pragma once
// Process-wide, once-only registration of the GDAL raster and OGR vector
// drivers. Safe to call from any thread.

// GDALAllRegister / OGRRegisterAll on the first call of the process only;
// true when this call did the registration.
bool registerGdalDriversOnce();
bool registerOgrDriversOnce();
