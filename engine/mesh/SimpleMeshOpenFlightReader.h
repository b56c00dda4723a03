#pragma once
// The simple-mesh reader of OpenFlight model files (".flt"), through
// OpenFlightParser. Registered once per process by registerOpenFlightReader
// (SimpleMesh::registerReaders calls it).
//
// Threads: no GL call; a loader thread may read a file.

#include "engine/mesh/SimpleMeshReader.h"

class SimpleMeshOpenFlightReader : public SimpleMeshReader {
public:
    SimpleMeshOpenFlightReader();

    std::string extensions() const override { return "flt"; }
    // Reads the file by its name; the stream is not used. False when the
    // file holds no finished object.
    bool read(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName) override;
};

// Adds the reader to the simple-mesh readers unless one is there.
void registerOpenFlightReader();
