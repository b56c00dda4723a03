/*
 * Loads OpenFlight models by parsing the named file and converting the objects found, and
 * registers the reader for it.
 */
#include "engine/mesh/SimpleMeshOpenFlightReader.h"

#include "engine/mesh/OpenFlightParser.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Environment.h"

SimpleMeshOpenFlightReader::SimpleMeshOpenFlightReader()
    : SimpleMeshReader("")
{
}

bool SimpleMeshOpenFlightReader::read(SimpleMesh& mesh, streams::InputStream*, const std::string& fileName)
{
    OpenFlightParser parser;
    parser.readRecords(fileName);
    if (parser.objectCount() == 0)
        return false;
    return parser.convert(mesh, splitDirectory(fileName));
}

void registerOpenFlightReader()
{
    // Looks for a reader of this type first, so that repeated calls do not add a second one.
    for (SimpleMeshReader* reader : SimpleMesh::readers())
        if (dynamic_cast<SimpleMeshOpenFlightReader*>(reader))
            return;
    SimpleMesh::readers().insert(new SimpleMeshOpenFlightReader());
}
