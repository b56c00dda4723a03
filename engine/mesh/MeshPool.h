#pragma once
// MeshPool: simple meshes kept under names. A mesh is read from the pool's
// directory the first time its name is asked for and stays until it is
// removed or the pool dies; the pool owns every mesh it holds.
//
//   MeshPool pool;
//   pool.setDirectory("data/meshes");      // stored as "data/meshes/"
//   if (pool.load("fir.mesh"))             // reads data/meshes/fir.mesh once
//       SimpleMesh* fir = pool.find("fir.mesh");
//
// Names come from instance lists and scene files: with a directory set, a
// name must stay inside it (no absolute path, no ".." step); such a name is
// refused with a log line. Backslashes in a name (written on Windows) read as
// folder separators; the mesh is kept under the name as given.
//
// Threads: GUI/GL thread (deleting a drawn mesh makes GL calls).

#include <map>
#include <string>

class SimpleMesh;

class MeshPool {
public:
    MeshPool();
    MeshPool(const MeshPool&) = delete;
    MeshPool& operator=(const MeshPool&) = delete;
    // Deletes every mesh.
    virtual ~MeshPool();

    // True when the name is held, or when the file directory + name reads
    // and the mesh is added under the name (through add, so that derived
    // pools see it). A missing or unreadable file leaves the pool unchanged.
    virtual bool load(const std::string& name);
    // Takes the mesh over under the name; false (and nothing stored, the
    // caller keeps the mesh) when the name is taken or the mesh is null.
    virtual bool add(const std::string& name, SimpleMesh* mesh);
    // Deletes the mesh of the name; false when the name is not held.
    virtual bool remove(const std::string& name);
    virtual const SimpleMesh* find(const std::string& name) const;
    virtual SimpleMesh* find(const std::string& name);
    virtual std::string directory() const;
    // Stores the text, with a "/" appended when it is not empty and does
    // not end with one.
    virtual void setDirectory(const std::string& text);

    std::size_t size() const { return m_meshes.size(); }

protected:
    std::string m_directory;
    std::map<std::string, SimpleMesh*> m_meshes;
};
