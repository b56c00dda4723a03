#pragma once
// Two helpers for rasters read through GDAL (imagery draped as textures,
// height rasters): opening a GDAL dataset into a shared pointer that closes
// it, and the coordinate transform of its projection on the engine's
// sphere. GDAL's headers stay in the source file.
//
// Threads: any thread; a dataset is used by one thread at a time.

#include <memory>
#include <string>

class CoordinateTransform;
class GDALDataset;

// GDALOpenShared when shared, else GDALOpen; read-only or update access. The
// pointer's deleter calls GDALClose (a shared open is closed when its last
// user closes it). Empty when GDAL cannot open the file.
std::shared_ptr<GDALDataset> openGDALDataset(const std::string& path, bool readOnly, bool shared);

// The dataset's projection (trProjection::fromGDALDataset) with its datum
// replaced by Datum::defaultDatum, made into a transform by the coordinate
// transform factory. A null dataset, or one without a projection, gives the
// factory's transform of an empty descriptor (which converts nothing).
std::shared_ptr<CoordinateTransform> makeGDALGeoreference(GDALDataset* dataset);
