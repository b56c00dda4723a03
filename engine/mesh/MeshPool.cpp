/*
 * Keeps meshes in a map of owning pointers: add stores one, remove and the destructor delete, and
 * find lends the pointer out. load asks the map first, then checks the name, and only then reads
 * the file and stores the result through add.
 */
#include "engine/mesh/MeshPool.h"

#include "engine/mesh/SimpleMesh.h"
#include "foundation/Log.h"
#include "foundation/RelativeName.h"

#include <algorithm>

MeshPool::MeshPool() = default;

MeshPool::~MeshPool()
{
    for (auto& entry : m_meshes)
        delete entry.second;
}

bool MeshPool::load(const std::string& name)
{
    if (find(name))
        return true;
    std::string inside;
    if (!m_directory.empty() && !relativeNameInside(name, inside)) {
        logging::error() << "MeshPool::load: mesh name '" << name << "' leaves the mesh directory " << m_directory;
        return false;
    }
    // Names written on Windows may use backslashes between folders.
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    auto* mesh = new SimpleMesh();
    if (mesh->loadFromFile(m_directory + path) && add(name, mesh))
        return true;
    // Reached when reading failed or add refused the mesh. A refused mesh still belongs to this
    // method, so deleting it is right in both cases.
    delete mesh;
    return false;
}

bool MeshPool::add(const std::string& name, SimpleMesh* mesh)
{
    if (!mesh)
        return false;
    // emplace leaves an existing entry alone and reports false.
    return m_meshes.emplace(name, mesh).second;
}

bool MeshPool::remove(const std::string& name)
{
    const auto it = m_meshes.find(name);
    if (it == m_meshes.end())
        return false;
    delete it->second;
    m_meshes.erase(it);
    return true;
}

const SimpleMesh* MeshPool::find(const std::string& name) const
{
    const auto it = m_meshes.find(name);
    return it == m_meshes.end() ? nullptr : it->second;
}

SimpleMesh* MeshPool::find(const std::string& name)
{
    const auto it = m_meshes.find(name);
    return it == m_meshes.end() ? nullptr : it->second;
}

std::string MeshPool::directory() const
{
    return m_directory;
}

void MeshPool::setDirectory(const std::string& text)
{
    m_directory = text;
    // load joins directory and name directly, hence the slash. An empty directory stays empty, as
    // "/" would turn relative names into absolute ones.
    if (!m_directory.empty() && m_directory.back() != '/')
        m_directory += '/';
}
