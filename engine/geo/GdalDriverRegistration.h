#pragma once
// Process-wide, once-only registration of the GDAL raster and OGR vector
// drivers. Safe to call from any thread: a call made while another thread
// registers waits until the drivers are in place.

// GDAL's raster and vector registrations are one (OGRRegisterAll is
// GDALAllRegister), so both functions do the same single registration; true
// when this call did it.
bool registerGdalDriversOnce();
bool registerOgrDriversOnce();
