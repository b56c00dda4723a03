#include "terrain/shell/ProgramParts.h"

#include "terrain/analysis/AnalysisViewExtensions.h"
#include "terrain/gpx/GpxViewExtensions.h"
#include "terrain/network/NetworkViewExtensions.h"
#include "terrain/userobjects/UserObjectsViewExtensions.h"

void installProgramParts()
{
    installAnalysisViewExtensions();
    installUserObjectsViewExtensions();
    installGpxViewExtensions();
    installNetworkViewExtensions();
}
