/*
 * Holds one owning adapter pointer and one context table for the process; release empties the
 * table while the adapter is still installed, so entry destructors can reach it.
 */
#include "engine/gl/GLContextAdapter.h"

namespace {
GLContextAdapter* g_adapter = nullptr;
}

GLContextAdapter::~GLContextAdapter() = default;
GLContextEntry::~GLContextEntry() = default;

GLContextAdapter* glContextAdapter()
{
    return g_adapter;
}

void setGLContextAdapter(GLContextAdapter* adapter)
{
    // Deleting first would leave the caller's own pointer dangling here.
    if (adapter == g_adapter)
        return;
    delete g_adapter;
    g_adapter = adapter;
}

std::map<const QGLContext*, GLContextEntry*>& glContextEntries()
{
    static std::map<const QGLContext*, GLContextEntry*> entries;
    return entries;
}

void releaseGLContextAdapter()
{
    auto& entries = glContextEntries();
    for (auto& entry : entries)
        delete entry.second;
    entries.clear();
    delete g_adapter;
    g_adapter = nullptr;
}
