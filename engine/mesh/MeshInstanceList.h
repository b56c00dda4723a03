#pragma once
// Instance lists: many copies of a few meshes (trees, bushes, small
// buildings) placed in one UTM zone. Each MeshInstance names a mesh (by its
// index into the list's mesh names), an instance name, a position (northing,
// easting, height), a scale and a rotation (radians about x, y and z).
//
//   std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load("forest.shp"));
//   if (list)
//       for (const MeshInstance& instance : list->instances) ...
//
// Lists come from files through the process-wide registry of reader
// plug-ins (MeshInstanceReader.h): RuziRuradiz configuration files (".lxpc")
// and point shapefiles (".shp"). There are no writers.
//
// The change signal carries (list, instance or null, code):
//   1 an instance was added       3 an instance's position, rotation or
//   4 the list was cleared          scale was set
//   5 a read ended (one notification per read; the ones in between are held
//     back while the read runs)
//
// GUI thread only; the signal is not thread-safe.

#include "foundation/Callback.h"
#include "foundation/InstanceSet.h"
#include "foundation/Vector.h"

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class MeshInstanceList;
class MeshInstanceReader;
class MeshInstanceWriter;

class MeshInstance {
public:
    // Northing, easting, height.
    void setPosition(double northing, double easting, double height);
    // Radians about x, y and z.
    void setRotation(float x, float y, float z);
    void setScale(float x, float y, float z);

    const Vector3d& position() const { return m_position; }
    const Vector3f& rotation() const { return m_rotation; }
    const Vector3f& scale() const { return m_scale; }

    bool visible = true;
    std::string name;
    unsigned meshIndex = 0;
    MeshInstanceList* owner = nullptr;

private:
    void changed();

    Vector3d m_position;
    Vector3f m_rotation;
    Vector3f m_scale;
};

class MeshInstanceList {
public:
    using ChangeSignal = Callback3<MeshInstanceList*, MeshInstance*, int>::Signal;
    template <typename T> using InstanceSet = ::InstanceSet<T>;

    enum Change { InstanceAdded = 1, InstanceChanged = 3, Cleared = 4, ReadFinished = 5 };

    MeshInstanceList();
    MeshInstanceList(const MeshInstanceList&) = delete;
    MeshInstanceList& operator=(const MeshInstanceList&) = delete;
    ~MeshInstanceList();

    // The index of the mesh name, appended at its first use; counts uses.
    unsigned meshIndexOf(const std::string& meshName);
    // Appends a visible instance of the mesh (position, rotation and scale
    // zero until the caller sets them); the pointer stays valid until the
    // list is cleared.
    MeshInstance* addInstance(const std::string& meshName, const std::string& instanceName);
    // Empties instances and mesh names; zone and hemisphere stay.
    void clear();
    // Replaces the content with the file's. False (logged) when no reader
    // accepts the name, the file cannot be opened, or the reader fails on
    // it (a value that does not convert included), with the list left
    // empty. Registers the default readers when none is; the listeners hear one
    // notification (code 5) after every read that reached a reader.
    bool read(const std::string& fileName);

    // A new list read from the file (the caller owns it), or null: null at
    // once, without a list made, when no reader accepts the name.
    static MeshInstanceList* load(const std::string& fileName);

    // ---- readers ----
    static InstanceSet<MeshInstanceReader>& readers();
    static InstanceSet<MeshInstanceWriter>& writers();
    // The LXPC reader, then the shapefile reader.
    static void registerDefaultReaders();
    // The first registered reader that accepts the name, or null.
    static MeshInstanceReader* findReader(const std::string& fileName);

    // Sends (this, instance, code) unless a read holds notifications back.
    void notify(MeshInstance* instance, int code);
    ChangeSignal& changeSignal() { return m_signal; }

    std::deque<MeshInstance> instances;
    std::vector<std::string> meshNames;
    // Mesh name -> (use count, index).
    std::map<std::string, std::pair<unsigned, unsigned>> meshIndexByName;
    int utmZone = 32;
    bool utmSouth = false;

private:
    // Holds the signal back while a read runs; restores on every way out.
    class BlockScope;

    ChangeSignal m_signal;
    unsigned m_blockCount = 0;
};

// Writers of instance lists: the registry exists, none is registered.
class MeshInstanceWriter {
public:
    virtual ~MeshInstanceWriter();
};
