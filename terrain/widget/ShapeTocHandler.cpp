/*
 * Publishes one handler through an atomic pointer and runs its callback with the handler's
 * non-recursive mutex held, so a callback must not set a callback or deliver data on the same
 * handler.
 */
#include "terrain/widget/ShapeTocHandler.h"

#include <atomic>

namespace voskletNet {

namespace {
std::atomic<ShapeTocHandler*> g_instance { nullptr };
}

ShapeTocHandler::~ShapeTocHandler()
{
    // Clears the pointer only if it still names this handler, so a newer registered one stays. The
    // local copy is needed because a failed exchange overwrites it.
    ShapeTocHandler* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

bool ShapeTocHandler::hasInstance()
{
    return g_instance.load() != nullptr;
}

ShapeTocHandler* ShapeTocHandler::instance()
{
    return g_instance.load();
}

void ShapeTocHandler::setInstance(ShapeTocHandler* handler)
{
    g_instance.store(handler);
}

void ShapeTocHandler::setShapeDataCallback(ShapeDataCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

void ShapeTocHandler::deliverShapeData(unsigned shapeId, const char* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_callback)
        m_callback(shapeId, data, size);
}

} // namespace voskletNet
