#pragma once
// The map server's shape table of contents as the engine widget uses it
// before the network client has its own: the process-wide handler (when
// the server offers one), the shapefile of the table of contents, and the
// callback through which the handler's loader hands over the data of each
// shape as it arrives.
//
// The loader calls the callback on the network client's threads; the
// handler keeps the callback under its own lock, so that setting a new one
// (or none) waits until a running call has returned.

#include <cstddef>
#include <functional>
#include <mutex>

namespace shp {
class SHPShapefile;
}

namespace voskletNet {

class ShapeTocHandler {
public:
    using ShapeDataCallback = std::function<void(unsigned shapeId, const char* data, std::size_t size)>;

    virtual ~ShapeTocHandler();

    // The process-wide handler: set by the network client while it is
    // connected to a server that offers a table of contents, else null.
    static bool hasInstance();
    static ShapeTocHandler* instance();
    static void setInstance(ShapeTocHandler* handler);

    virtual shp::SHPShapefile* tocShapefile() = 0;

    // Replaces the loader's callback; an empty one stops the delivery.
    void setShapeDataCallback(ShapeDataCallback callback);
    // Hands one shape's data to the callback, when there is one.
    void deliverShapeData(unsigned shapeId, const char* data, std::size_t size);

private:
    std::mutex m_mutex;
    ShapeDataCallback m_callback;
};

} // namespace voskletNet
