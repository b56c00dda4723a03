/*
 * Only forwards the renderer to the base class; nothing else happens.
 */
#include "terrain/search/tracker/SHPSpotFile.h"

SHPSpotFile::SHPSpotFile(shp::SHPShapefileRenderer* renderer)
    : shp::SHPRenderableShapefile(renderer)
{
}

SHPSpotFile::~SHPSpotFile() = default;
