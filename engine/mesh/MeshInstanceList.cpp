/*
 * Holds placed instances of named meshes, fills the list from files through registered readers and
 * tells listeners about changes. A read picks the first reader that accepts the name, opens the
 * file, then clears the list and lets the reader fill it while a block counter mutes the signal;
 * one notification follows once the reader has returned. Instances refer to their mesh by index
 * and report their setters through the owner pointer. The reader and writer registries are shared
 * by all lists.
 */
#include "engine/mesh/MeshInstanceList.h"

#include "engine/mesh/MeshInstanceReader.h"
#include "foundation/Log.h"
#include "foundation/STLInputStream.h"
#include "foundation/Stream.h"

#include <memory>
#include <stdexcept>

// ---- MeshInstance ----

void MeshInstance::setPosition(double northing, double easting, double height)
{
    m_position = Vector3d(northing, easting, height);
    changed();
}

void MeshInstance::setRotation(float x, float y, float z)
{
    m_rotation = Vector3f(x, y, z);
    changed();
}

void MeshInstance::setScale(float x, float y, float z)
{
    m_scale = Vector3f(x, y, z);
    changed();
}

void MeshInstance::changed()
{
    // An instance that belongs to no list changes silently.
    if (owner)
        owner->notify(this, MeshInstanceList::InstanceChanged);
}

// ---- MeshInstanceList ----

class MeshInstanceList::BlockScope {
public:
    explicit BlockScope(MeshInstanceList& list)
        : m_list(list)
    {
        // A counter, not a flag, so that scopes can nest: the signal resumes when the outermost
        // one ends.
        ++m_list.m_blockCount;
    }
    ~BlockScope() { --m_list.m_blockCount; }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;

private:
    MeshInstanceList& m_list;
};

MeshInstanceWriter::~MeshInstanceWriter() = default;

MeshInstanceList::MeshInstanceList() = default;

MeshInstanceList::~MeshInstanceList() = default;

void MeshInstanceList::notify(MeshInstance* instance, int code)
{
    // Notifications that arrive while blocked are dropped, not queued.
    if (m_blockCount == 0)
        m_signal.emit(this, instance, code);
}

unsigned MeshInstanceList::meshIndexOf(const std::string& meshName)
{
    auto found = meshIndexByName.find(meshName);
    if (found != meshIndexByName.end()) {
        ++found->second.first;
        return found->second.second;
    }
    // Taken before the push, so it is the new name's position. Asking for "pine", "oak", "pine"
    // gives 0, 1, 0 and leaves pine with a use count of 2.
    const unsigned index = unsigned(meshNames.size());
    meshNames.push_back(meshName);
    meshIndexByName.emplace(meshName, std::make_pair(1u, index));
    return index;
}

MeshInstance* MeshInstanceList::addInstance(const std::string& meshName, const std::string& instanceName)
{
    MeshInstance instance;
    instance.meshIndex = meshIndexOf(meshName);
    instance.name = instanceName;
    instance.visible = true;
    instance.owner = this;
    instances.push_back(std::move(instance));
    // The address is taken from the stored element, since the local one ends with this call.
    // Appending to a deque does not move its elements, so pointers handed out earlier stay valid.
    MeshInstance* added = &instances.back();
    notify(added, InstanceAdded);
    return added;
}

void MeshInstanceList::clear()
{
    instances.clear();
    meshNames.clear();
    meshIndexByName.clear();
    // Sent last, so listeners find the list already empty; instance pointers they kept are
    // dangling by now.
    notify(nullptr, Cleared);
}

MeshInstanceList::InstanceSet<MeshInstanceReader>& MeshInstanceList::readers()
{
    // Made at the first call, so registration works from other static initialisers whatever their
    // order.
    static InstanceSet<MeshInstanceReader> set;
    return set;
}

MeshInstanceList::InstanceSet<MeshInstanceWriter>& MeshInstanceList::writers()
{
    static InstanceSet<MeshInstanceWriter> set;
    return set;
}

void MeshInstanceList::registerDefaultReaders()
{
    readers().insert(new MeshInstanceLXPCReader());
    readers().insert(new MeshInstanceShapefileReader());
}

MeshInstanceReader* MeshInstanceList::findReader(const std::string& fileName)
{
    for (MeshInstanceReader* reader : readers())
        if (reader->canRead(fileName))
            return reader;
    return nullptr;
}

bool MeshInstanceList::read(const std::string& fileName)
{
    // The defaults join only an empty registry: a reader registered earlier keeps them out.
    if (readers().empty())
        registerDefaultReaders();
    MeshInstanceReader* reader = findReader(fileName);
    if (!reader) {
        logging::error() << "MeshInstanceList::read: no reader for '" << fileName << "'";
        return false;
    }
    auto stream = std::make_unique<streams::FileInputStream>(fileName);
    if (!stream->isOpen() || !stream->good()) {
        logging::error() << "MeshInstanceList::read: cannot open '" << fileName << "'";
        return false;
    }
    bool done = false;
    {
        // The notifications of clearing and filling are held back; the
        // scope gives them free again however the reader ends.
        BlockScope block(*this);
        try {
            clear();
            done = reader->readObject(this, stream.get(), fileName);
        } catch (const streams::StreamException& e) {
            logging::error() << "MeshInstanceList::read: '" << fileName << "': " << e.what();
            return false;
        } catch (const std::domain_error& e) {
            // A number that does not convert: no half-read list is kept.
            logging::error() << "MeshInstanceList::read: '" << fileName << "': " << e.what();
            // Still inside the block, so this clear sends no notification of its own.
            clear();
            done = false;
        }
    }
    stream->close();
    stream.reset();
    // Has to stay outside the scope above, where notify would drop it.
    notify(nullptr, ReadFinished);
    return done;
}

MeshInstanceList* MeshInstanceList::load(const std::string& fileName)
{
    if (readers().empty())
        registerDefaultReaders();
    // Tested first so that a name without a reader ends quietly, where read would log an error.
    if (!findReader(fileName))
        return nullptr;
    auto list = std::make_unique<MeshInstanceList>();
    if (!list->read(fileName))
        return nullptr;
    return list.release();
}
