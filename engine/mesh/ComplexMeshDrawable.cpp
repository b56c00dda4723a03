/*
 * Keeps a mutex-guarded list of mesh readers and tries them in registration order until one
 * returns a mesh for the path.
 */
#include "engine/mesh/ComplexMeshDrawable.h"

#include <mutex>
#include <utility>
#include <vector>

namespace mesh {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, ComplexMeshReader>> readers;
    int nextId = 1;
};

Registry& registry()
{
    // Built on first use, so readers can register from other files' static initialisers.
    static Registry r;
    return r;
}

} // namespace

ComplexMeshDrawable::~ComplexMeshDrawable() = default;

int registerComplexMeshReader(ComplexMeshReader reader)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int id = r.nextId++;
    r.readers.emplace_back(id, std::move(reader));
    return id;
}

void unregisterComplexMeshReader(int id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.readers.begin(); it != r.readers.end(); ++it)
        if (it->first == id) {
            r.readers.erase(it);
            return;
        }
}

ComplexMeshDrawable* loadComplexMeshDrawable(const std::string& path)
{
    std::vector<ComplexMeshReader> readers;
    {
        // The readers are copied under the lock but run without it, so a reader may itself
        // register, unregister or load without deadlock. One unregistered meanwhile may still be
        // called.
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& entry : r.readers)
            readers.push_back(entry.second);
    }
    for (const ComplexMeshReader& reader : readers)
        if (ComplexMeshDrawable* mesh = reader(path))
            return mesh;
    return nullptr;
}

} // namespace mesh
