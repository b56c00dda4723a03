#pragma once
// A data port that stands for an entry of a table of contents without
// being made by it (objects that a service builds on demand for an entry
// of the layer tree): it names the entry's shape id, so that the layer tree
// can give the entry the object.

#include "terrain-support/TocFile.h"

namespace shptoc {

class ShapeIdSource {
public:
    virtual ShapeIdType tocShapeId() const = 0;

protected:
    ~ShapeIdSource() = default;
};

} // namespace shptoc
