/*
 * Saves a complex mesh into a chunked container and loads it back. Writing works by chunk ids:
 * writeMaterialGroup() and writeNode() return the id of the chunk they filled, with 0 for failure,
 * and the caller stores that id in its own table. Reading follows those ids from the mesh chunk,
 * resources first and the root node after them, because shader slots look up their resources in
 * the mesh. The two directions share no layout description, so the order and width of fields in
 * each put must match the read on the other side. Failures pass through fail(), which logs them
 * and keeps the first one per thread for takeReadFailure().
 */
#include "complexmesh/ComplexMeshFile.h"

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/ResourceCodecs.h"
#include "complexmesh/Shader.h"
#include "config/Property.h"
#include "foundation/Log.h"
#include "foundation/STLInputOutputStream.h"
#include "foundation/Stream.h"
#include "foundation/TypeName.h"
#include "terrain-support/Chunk.h"
#include "terrain-support/ChunkedIO.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace mesh {

namespace {

const FourCC kFileType("CMPM");

// ---- reading helpers: every size is checked against the chunk ----

std::uint64_t bytesLeftIn(io::Chunk& chunk)
{
    // Compared before subtracting, so a position at or past the end gives 0 instead of a negative
    // or wrapped difference.
    const auto size = chunk.size(), at = chunk.tell();
    return at < size ? std::uint64_t(size - at) : 0;
}

// Brings a chunk's bytes into memory with one read of the file, so that its
// many small fields and sub-chunks cost no file access each.
io::Chunk* inMemory(io::ChunkedIO& container, io::Chunk* chunk)
{
    // Null passes through, so a lookup can be wrapped directly and its result tested afterwards.
    if (chunk)
        container.restreamChunk(*chunk);
    return chunk;
}

// The first reason given on this thread since the last takeReadFailure().
thread_local std::string t_firstFailure;

// The false result lets a check report and leave in one statement. The innermost helper speaks
// first, so its precise reason is the one kept, while the broader messages of its callers go to
// the log only.
bool fail(const std::string& reason)
{
    logging::error() << reason;
    if (t_firstFailure.empty())
        t_firstFailure = reason;
    return false;
}

// The stored length includes the terminating zero, so 0 is invalid and 1 is the empty string.
// "church" is stored with length 7: six characters go into the text, then one more byte is
// consumed.
bool readText(io::Chunk& chunk, std::string& text)
{
    const std::uint32_t length = chunk.read<std::uint32_t>();
    if (length == 0)
        return fail("Invalid string length 0!");
    // Checked before the string is sized, so a corrupt length cannot cause a huge allocation.
    if (length > bytesLeftIn(chunk))
        return fail("String of length " + std::to_string(length) + " reaches past its chunk!");
    text.assign(length - 1, '\0');
    if (length > 1 && chunk.read(&text[0], length - 1) != length - 1)
        return fail("String cut short!");
    // Moves past the terminator, so that the next field is read from its own first byte.
    char zero = 0;
    chunk.read(&zero, 1);
    return true;
}

// A table of chunk ids: count, then the ids, all inside the sub-chunk.
bool readIdTable(io::Chunk& chunk, std::vector<std::uint32_t>& ids, const char* what)
{
    const std::uint32_t count = chunk.read<std::uint32_t>();
    // Widened to 64 bits before multiplying: a count of 0x40000001 times 4 would wrap to 4 in 32
    // bits and pass the check.
    if (std::uint64_t(count) * 4 > bytesLeftIn(chunk))
        return fail(std::string(what) + " of " + std::to_string(count) + " entries reaches past its chunk!");
    ids.resize(count);
    if (count > 0 && chunk.read(ids.data(), std::size_t(count) * 4) != std::size_t(count) * 4)
        return fail(std::string(what) + " cut short!");
    return true;
}

// Takes the sub-chunk at the chunk's current position, so callers must ask in the order of
// writing. Null means that the reason is already reported, with the missing text used when not
// even a header fits in the rest. The caller decides whether that is fatal: readNode() carries on
// without TRNS or BBOX but not without MGRT.
std::unique_ptr<io::SubChunk> nextSubChunk(io::Chunk& chunk, const FourCC& type, const char* missing)
{
    if (bytesLeftIn(chunk) < io::ChunkedIO::kSubChunkHeaderSize) {
        fail(missing);
        return nullptr;
    }
    std::unique_ptr<io::SubChunk> sub = chunk.getSubChunk();
    if (sub->type() != type) {
        fail("Invalid sub chunk type \"" + fourCCText(sub->type()) + "\"!");
        return nullptr;
    }
    sub->seekAbs(0);
    return sub;
}

// The stored tag picks one of the slots the shader already has, and the stored type code picks
// both the width of the value read and the setter called. The cases must therefore agree with
// those of putSlot().
bool readSlot(ComplexMesh& mesh, Shader& shader, io::Chunk& chunk)
{
    std::unique_ptr<io::SubChunk> sub = nextSubChunk(chunk, FourCC("SHSA"), "Reading shader slot failed...");
    if (!sub)
        return false;
    char tagBytes[4];
    sub->read(tagBytes, false, nullptr);
    const FourCC tag = FourCC::fromBytes(tagBytes);
    Shader::Slot* slot = shader.slot(tag);
    if (!slot)
        return fail("Slot \"" + fourCCText(tag) + "\" not supported by shader \"" + fourCCText(shader.type()) + "\"!");
    const std::uint32_t code = sub->read<std::uint32_t>();
    // Covers reading the value as well as assigning it, so a standard exception from either
    // becomes a failure of this one slot. The tag and the type code are read outside it.
    try {
        switch (code) {
        case Shader::Slot::Bool:
            // Stored as 32 bits, and each nonzero value counts as true.
            slot->setBool(sub->read<std::uint32_t>() != 0);
            break;
        case Shader::Slot::UInt8:
            slot->setUInt8(sub->read<std::uint8_t>());
            break;
        case Shader::Slot::UInt16:
            slot->setUInt16(sub->read<std::uint16_t>());
            break;
        case Shader::Slot::Int:
            slot->setInt(sub->read<std::int32_t>());
            break;
        case Shader::Slot::Float:
            slot->setFloat(sub->read<float>());
            break;
        case Shader::Slot::String: {
            std::string text;
            if (!readText(*sub, text))
                return false;
            slot->setString(text);
            break;
        }
        case Shader::Slot::Vector2:
            slot->setVector2(sub->read<Vector2f>());
            break;
        case Shader::Slot::Vector3:
            slot->setVector3(sub->read<Vector3f>());
            break;
        case Shader::Slot::Vector4:
            slot->setVector4(sub->read<Vector4f>());
            break;
        case Shader::Slot::Matrix3:
            slot->setMatrix3(sub->read<Matrix3f>());
            break;
        case Shader::Slot::Matrix4:
            slot->setMatrix4(sub->read<Matrix4f>());
            break;
        case Shader::Slot::ResourceRef: {
            const std::uint32_t id = sub->read<std::uint32_t>();
            // Finds something only if read() has already put the resources into the mesh, which is
            // why it loads them before the nodes.
            Resource* resource = mesh.resources().findById(id);
            if (!resource)
                return fail("Resource with id " + std::to_string(id) + " not found!");
            slot->setResource(resource);
            break;
        }
        case Shader::Slot::Primitive:
            slot->setPrimitiveType(sub->read<std::uint32_t>());
            break;
        default:
            return fail("Unknown slot data type " + std::to_string(code) + "!");
        }
    } catch (const std::exception&) {
        return fail("Assigning data of type " + std::to_string(code) + " to slot \"" + fourCCText(tag) + "\" failed!");
    }
    return chunk.good();
}

// Success with a shader left null is a valid result: the default code marks a group without a
// shader, and nothing follows it in the chunk.
bool readShader(ComplexMesh& mesh, std::unique_ptr<Shader>& shader, io::Chunk& chunk)
{
    char codeBytes[4];
    chunk.read(codeBytes, false, nullptr);
    const FourCC code = FourCC::fromBytes(codeBytes);
    if (code == FourCC())
        return chunk.good();
    shader.reset(shaderFactoryRegistry().create(code));
    if (!shader)
        return fail("Creating shader \"" + fourCCText(code) + "\" failed!");
    const std::uint32_t slots = chunk.read<std::uint32_t>();
    // A lower bound: each slot takes at least a sub-chunk header, so a count whose headers alone
    // exceed the remaining bytes cannot be right. This also limits how often the loop below can
    // run.
    if (std::uint64_t(slots) * io::ChunkedIO::kSubChunkHeaderSize > bytesLeftIn(chunk))
        return fail("Shader of " + std::to_string(slots) + " slots reaches past its chunk!");
    for (std::uint32_t i = 0; i < slots; ++i)
        readSlot(mesh, *shader, chunk); // a slot that fails is logged and skipped
    return chunk.good();
}

// Fills a group that the caller still owns. The chunk's type is checked before its bytes are
// brought into memory, so a wrong id costs no bulk read.
bool readMaterialGroup(ComplexMesh& mesh, MaterialGroup& group, io::ChunkedIO& container, std::uint32_t id)
{
    io::Chunk* chunk = container.getChunkById(id);
    if (!chunk || chunk->type() != FourCC("CMMG"))
        return fail("Reading material group " + std::to_string(id) + " failed!");
    inMemory(container, chunk);
    chunk->seekAbs(0);
    std::string name;
    if (!readText(*chunk, name))
        return false;
    group.setName(name);
    std::unique_ptr<Shader> shader;
    if (!readShader(mesh, shader, *chunk))
        return fail("Reading shader for material group " + std::to_string(id) + "failed!");
    // Until this point the unique_ptr owns the shader, so the early return above frees a shader
    // that was only partly read.
    if (shader)
        group.setShader(shader.release(), true, true);
    return container.fileStream()->good();
}

// Reads the fields in the order writeNode() puts them: name, TRNS, BBOX, MGRT. If TRNS or BBOX
// cannot be had, that is logged and the node keeps the values it already has.
bool readNode(ComplexMesh& mesh, MeshNode& node, io::ChunkedIO& container, std::uint32_t id)
{
    io::Chunk* chunk = inMemory(container, container.getChunkById(id));
    if (!chunk || chunk->type() != FourCC("CMND"))
        return fail("Reading mesh node with id " + std::to_string(id) + " failed!");
    chunk->seekAbs(0);
    std::string name;
    if (!readText(*chunk, name))
        return false;
    node.setName(name);
    if (auto trns = nextSubChunk(*chunk, FourCC("TRNS"), "Could not read transformation sub chunk!")) {
        Transformation& t = node.transformation();
        trns->read(t.translation, false, nullptr);
        trns->read(t.rotation, false, nullptr);
        trns->read(t.scale, false, nullptr);
        // The three fields were written directly, so the flag has to be raised by hand.
        t.changed = true;
    }
    if (auto bbox = nextSubChunk(*chunk, FourCC("BBOX"), "Could not read bounding box sub chunk!")) {
        bbox->read(node.boundingBoxMin, false, nullptr);
        bbox->read(node.boundingBoxMax, false, nullptr);
    }
    auto mgrt = nextSubChunk(*chunk, FourCC("MGRT"), "Could not read material group sub chunk!");
    if (!mgrt)
        return false;
    std::vector<std::uint32_t> groups;
    if (!readIdTable(*mgrt, groups, "Material group table"))
        return false;
    for (std::uint32_t groupId : groups) {
        // Built outside the node and added only once it is complete, so a group that fails is
        // freed here and never becomes part of the node.
        auto group = std::make_unique<MaterialGroup>(nullptr, std::string());
        if (!readMaterialGroup(mesh, *group, container, groupId))
            return false;
        // Names must be unique within the node, except that any number of groups may be unnamed.
        if (!group->name().empty() && node.materialGroups().find(group->name()))
            return fail("Material group name \"" + group->name() + "\" used twice!");
        // Copied before the call below, because function arguments have no fixed evaluation order:
        // group->name() written there could run after release() and go through a null pointer.
        const std::string groupName = group->name();
        node.materialGroups().add(group.release(), groupName, true);
    }
    return container.fileStream()->good();
}

// ---- writing helpers ----

class Bytes {
public:
    // Appends the object's bytes as they lie in memory. T must be trivially copyable, numbers take
    // the machine's byte order, and the matching read must name a type of the same size.
    template <typename T> void put(const T& value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        m_data.insert(m_data.end(), p, p + sizeof(T));
    }
    void putCode(const FourCC& code) { m_data.insert(m_data.end(), code.bytes(), code.bytes() + 4); }
    // Counterpart of readText(). "church" becomes the length 7 in four bytes, six characters and a
    // zero, 11 bytes in all.
    void putText(const std::string& text)
    {
        put(std::uint32_t(text.size() + 1));
        m_data.insert(m_data.end(), text.begin(), text.end());
        m_data.push_back(0);
    }
    const std::vector<unsigned char>& data() const { return m_data; }
    // A short write counts as failure even if the stream still reports itself good.
    bool writeTo(streams::OutputStream& stream) const
    {
        return stream.write(m_data.data(), m_data.size()) == m_data.size() && stream.good();
    }

private:
    std::vector<unsigned char> m_data;
};

bool subChunk(io::Chunk& chunk, const char* type, const Bytes& bytes)
{
    return io::writeSubChunk(chunk, FourCC(type), bytes.data().data(), bytes.data().size()) != 0;
}

// Puts tag, type code and value, the order in which readSlot() takes them. The type is held as 32
// bits so that the code has a fixed width in the file.
void putSlot(Bytes& out, const Shader::Slot& slot)
{
    out.putCode(slot.tag());
    std::uint32_t type = slot.type();
    if (type == Shader::Slot::ResourceRef && !slot.getResource())
        type = Shader::Slot::Empty; // nothing to refer to
    out.put(type);
    switch (type) {
    case Shader::Slot::Bool:
        // Put as a 32-bit number because the size of bool depends on the platform, and readSlot()
        // reads 32 bits.
        out.put(std::uint32_t(slot.getBool() ? 1 : 0));
        break;
    case Shader::Slot::UInt8:
        out.put(slot.getUInt8());
        break;
    case Shader::Slot::UInt16:
        out.put(slot.getUInt16());
        break;
    case Shader::Slot::Int:
        out.put(slot.getInt());
        break;
    case Shader::Slot::Float:
        out.put(slot.getFloat());
        break;
    case Shader::Slot::String:
        out.putText(slot.getString());
        break;
    case Shader::Slot::Vector2:
        out.put(slot.getVector2());
        break;
    case Shader::Slot::Vector3:
        out.put(slot.getVector3());
        break;
    case Shader::Slot::Vector4:
        out.put(slot.getVector4());
        break;
    case Shader::Slot::Matrix3:
        out.put(slot.getMatrix3());
        break;
    case Shader::Slot::Matrix4:
        out.put(slot.getMatrix4());
        break;
    case Shader::Slot::ResourceRef:
        // The pointer is not null here, since a reference without a resource was turned into Empty
        // above.
        out.put(slot.getResource()->id());
        break;
    case Shader::Slot::Primitive:
        out.put(slot.getPrimitiveType());
        break;
    // Leaves the slot as tag and type code with no value behind them.
    default:
        break;
    }
}

// Returns the id of the new chunk for the node's group table, or 0 when a write fails. Resources
// are only referred to by id from here; write() stores them separately.
std::uint32_t writeMaterialGroup(const MaterialGroup& group, io::ChunkedIO& container)
{
    io::Chunk* chunk = container.createChunk(FourCC("CMMG"));
    Bytes out;
    out.putText(group.name());
    const Shader* shader = group.shader();
    if (!shader) {
        // No slot count follows, because readShader() stops as soon as it meets this code.
        out.putCode(FourCC());
        if (!out.writeTo(*chunk))
            return 0;
    } else {
        out.putCode(shader->type());
        out.put(std::uint32_t(shader->slotCount()));
        // The slot count has to be in the chunk before the first SHSA sub-chunk, as the reader
        // needs it to know how many to take.
        if (!out.writeTo(*chunk))
            return 0;
        for (std::size_t i = 0; i < shader->slotCount(); ++i) {
            Bytes slot;
            putSlot(slot, *shader->slotAt(i));
            if (!subChunk(*chunk, "SHSA", slot))
                return 0;
        }
    }
    chunk->close();
    return chunk->id();
}

// Writes the node and, by recursion, everything below it, and returns the node's chunk id or 0.
// Groups and children get chunks of their own; the node holds only their ids. A node with two
// groups and one child ends with MGRT holding 2 and two ids, then NODT holding 1 and one id.
std::uint32_t writeNode(const MeshNode& node, io::ChunkedIO& container)
{
    io::Chunk* chunk = container.createChunk(FourCC("CMND"));
    Bytes name;
    name.putText(node.name());
    Bytes trns;
    const Transformation& t = node.transformation();
    trns.put(t.translation);
    trns.put(t.rotation);
    trns.put(t.scale);
    Bytes bbox;
    bbox.put(node.boundingBoxMin);
    bbox.put(node.boundingBoxMax);
    if (!name.writeTo(*chunk) || !subChunk(*chunk, "TRNS", trns) || !subChunk(*chunk, "BBOX", bbox))
    {
        fail("Writing mesh node " + toText(static_cast<const void*>(&node)) + " failed!");
        return 0;
    }
    // The table is collected in memory because each id is known only after its group has been
    // written, while the count must stand in front of them.
    Bytes groups;
    groups.put(std::uint32_t(node.materialGroups().count()));
    for (std::size_t i = 0; i < node.materialGroups().count(); ++i) {
        const std::uint32_t id = writeMaterialGroup(*node.materialGroups().item(i), container);
        if (!id) {
            fail("Writing material group table of mesh node " + toText(static_cast<const void*>(&node)) + " failed!");
            return 0;
        }
        groups.put(id);
    }
    if (!subChunk(*chunk, "MGRT", groups))
        return 0;
    // A leaf still gets its table, holding just the count 0.
    Bytes children;
    children.put(std::uint32_t(node.childCount()));
    for (std::size_t i = 0; i < node.childCount(); ++i) {
        const std::uint32_t id = writeNode(*node.child(i), container);
        if (!id) {
            fail("Writing child table of mesh node " + toText(static_cast<const void*>(&node)) + " failed!");
            return 0;
        }
        children.put(id);
    }
    if (!subChunk(*chunk, "NODT", children))
        return 0;
    return chunk->id();
}

// A FourCC published as a property of the writer.
class EncodingProperty : public props::ReadWriteProperty {
public:
    // Keeps the name pointer and a reference to the value, so both must outlive the property. The
    // writer passes string literals and its own m_encodings elements.
    EncodingProperty(const char* name, FourCC& value)
        : m_name(name)
        , m_value(value)
    {
    }
    const char* name() const override { return m_name; }
    const std::type_info& typeInfo() const override { return typeid(FourCC); }
    const char* typeName() const override { return ::typeName(typeid(FourCC)); }
    std::string get() const override { return fourCCText(m_value); }
    // Text with fewer than four characters throws std::domain_error before the assignment, so the
    // encoding stays as it was.
    void set(const std::string& text) override { m_value = fourCCFromText(text); }

private:
    const char* m_name;
    FourCC& m_value;
};

} // namespace

// The swap empties the stored reason, so the next fail() counts as the first again. Failures of
// writeNode() and write() are kept in the same place, so call this before a read whose own reason
// matters.
std::string takeReadFailure()
{
    std::string reason;
    reason.swap(t_firstFailure);
    return reason;
}

FourCC fourCCFromText(const std::string& text)
{
    // Only leading white space is skipped: " ERAW" gives ERAW, "AB C" keeps its inner space, "ERA"
    // throws, and characters after the fourth are ignored.
    std::istringstream in(text);
    in >> std::ws;
    char c[4];
    if (!in.read(c, 4))
        throw std::domain_error(
            "String conversion \"" + text + "\" to a value of type \"" + typeName(typeid(FourCC)) + "\" failed!");
    return FourCC(c[0], c[1], c[2], c[3]);
}

// ---- reader ----

ComplexMeshDefaultReader::ComplexMeshDefaultReader()
    : ioplugin::TypedReader<ComplexMesh>("DefaultReader")
{
}

// The stream serves only to check the first four bytes. The container opens the source by name for
// itself, so source must name a file that can be opened, not merely describe the stream.
bool ComplexMeshDefaultReader::read(ComplexMesh& mesh, streams::InputStream* stream, const std::string& source)
{
    char magic[4] = { 0, 0, 0, 0 };
    if (!stream || stream->read(magic, 4) != 4 || FourCC::fromBytes(magic) != kFileType)
        return fail("Source \"" + source + "\" has an unknown format!");
    io::ChunkedIO container(source, io::ChunkedIO::Read);
    io::Chunk* meshChunk = inMemory(container, container.findChunk(FourCC("CMSH")));
    if (!meshChunk)
        return fail("Could not find chunk \"CMSH\"!");
    meshChunk->seekAbs(0);
    std::string name;
    if (!readText(*meshChunk, name))
        return false;
    mesh.setName(name);
    // Stored ahead of the resource table and therefore read here, but used only after all
    // resources are in the mesh.
    const std::uint32_t rootId = meshChunk->read<std::uint32_t>();

    auto rest = nextSubChunk(*meshChunk, FourCC("REST"), "Could not read resource table!");
    std::vector<std::uint32_t> resources;
    if (!rest || !readIdTable(*rest, resources, "Resource table"))
        return fail("Reading mesh resources failed!");
    for (std::uint32_t id : resources) {
        Resource* resource = readResourceChunk(id, container);
        if (!resource) {
            fail("Resource chunk with id " + std::to_string(id) + " could not be found!");
            fail("Reading resource with id " + std::to_string(id) + " failed!");
            return fail("Reading mesh resources failed!");
        }
        // Added under an empty name, since the file holds no resource names; slots find them by
        // id.
        mesh.resources().add(resource, std::string(), true);
    }
    // A node can fail after some of its groups were added, so the mesh is cleared instead of being
    // left half filled.
    if (!readNode(mesh, mesh.root(), container, rootId)) {
        mesh.clear();
        return fail("Could not read mesh nodes!");
    }
    return container.fileStream()->good();
}

// ---- writer ----

ComplexMeshDefaultWriter::ComplexMeshDefaultWriter()
    : props::PropertyProvider("DefaultWriter")
{
    // Gives the encodings their values before the properties that refer to them are published.
    resetProperties();
    struct Published {
        const char* name;
        const char* what;
        FourCC type;
        FourCC* value;
    };
    // The array positions must match the accessors in the header: 0 texture, 1 vertex, 2 index.
    const Published published[] = { { "TextureEncoding", "texture", FourCC("TEX2"), &m_encodings[0] },
        { "VertexEncoding", "vertex buffer", FourCC("VTXB"), &m_encodings[1] },
        { "IndexEncoding", "index buffer", FourCC("IDXB"), &m_encodings[2] } };
    for (const Published& p : published) {
        // This vector owns the property, while the provider is given only a raw pointer.
        m_properties.push_back(std::make_unique<EncodingProperty>(p.name, *p.value));
        registerProperty(p.name, m_properties.back().get(), std::string(), std::string());
        // The list of encodings is taken once, at construction, so encodings registered later do
        // not appear in this writer's descriptions.
        setDescription(p.name,
            std::string("Specifies the fourcc of the ") + p.what + " encoding.\nSupported encodings are: "
                + resourceWriterRegistry().supportedEncodings(p.type));
    }
}

// Members are destroyed before the base class, so the properties are withdrawn here, while the
// pointers given to the provider are still valid.
ComplexMeshDefaultWriter::~ComplexMeshDefaultWriter()
{
    for (const auto& p : m_properties)
        unregisterProperty(p->name(), p.get(), std::string(), std::string());
}

// Judges by extension alone, ignoring case: "church.cpm" and "church.CPM" pass, a path without a
// dot does not.
bool ComplexMeshDefaultWriter::canWrite(const std::string& path) const
{
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char& c : extension)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == "CPM";
}

void ComplexMeshDefaultWriter::resetProperties()
{
    for (FourCC& e : m_encodings)
        e = FourCC("ERAW");
}

bool ComplexMeshDefaultWriter::write(const ComplexMesh& mesh, const std::string& destination)
{
    // Lies in the destination's folder, so the final step is a rename within one folder and not a
    // copy.
    const std::string partial = destination + ".partial";
    bool done = false;
    try {
        // Declared inside the try block so that the container is destroyed before the file is
        // renamed or removed below; some platforms refuse both while a file is open.
        io::ChunkedIO container(partial, io::ChunkedIO::Write | io::ChunkedIO::Truncate);
        container.setFileType(kFileType);
        io::Chunk* meshChunk = container.createChunk(FourCC("CMSH"));
        Bytes head;
        head.putText(mesh.name());
        if (!head.writeTo(*meshChunk))
            throw std::runtime_error("the mesh chunk refused its name");
        // Nodes are written before the mesh chunk is continued, because the root's id must follow
        // the name and precede REST.
        const std::uint32_t root = writeNode(mesh.root(), container);
        if (root == 0) {
            fail("Writing nodes of complex mesh " + toText(static_cast<const void*>(&mesh)) + " failed!");
        } else {
            Bytes rootId;
            rootId.put(root);
            Bytes table;
            table.put(std::uint32_t(mesh.resources().count()));
            // If the root id could not be written, the loop is skipped and the failure branch
            // below is taken.
            bool resourcesDone = rootId.writeTo(*meshChunk);
            for (std::size_t i = 0; resourcesDone && i < mesh.resources().count(); ++i) {
                const Resource* resource = mesh.resources().item(i);
                // The writer's own settings replace this default for the three published types;
                // other resource types keep it.
                FourCC encoding = resource->defaultEncoding();
                if (resource->type() == FourCC("IDXB"))
                    encoding = indexEncoding();
                else if (resource->type() == FourCC("TEX2"))
                    encoding = textureEncoding();
                else if (resource->type() == FourCC("VTXB"))
                    encoding = vertexEncoding();
                const std::uint32_t id = writeResourceChunk(*resource, encoding, container);
                if (!id) {
                    fail("Writing resource " + toText(static_cast<const void*>(resource)) + " failed!");
                    resourcesDone = false;
                }
                // After a failure this puts a 0, but the loop then ends and the table is never
                // written.
                table.put(id);
            }
            if (!resourcesDone || !subChunk(*meshChunk, "REST", table)) {
                fail("Writing resource table of complex mesh " + toText(static_cast<const void*>(&mesh))
                    + " failed!");
            } else {
                meshChunk->close();
                container.commit();
                // Success is judged after the commit, so an error while finishing the file also
                // keeps it from replacing the destination.
                done = container.fileStream()->good();
            }
        }
    } catch (const std::exception& e) {
        logging::error() << "Writing complex mesh " << destination << " failed: " << e.what();
        done = false;
    }
    std::error_code ec;
    if (done) {
        std::filesystem::rename(partial, destination, ec);
        if (ec) {
            logging::error() << "Writing complex mesh " << destination << " failed: " << ec.message();
            done = false;
        }
    }
    // Also reached when the rename failed. The error code is ignored, since the write has already
    // failed and been reported.
    if (!done)
        std::filesystem::remove(partial, ec);
    return done;
}

// A function-local static is created on the first call, so registration works whatever the order
// in which static objects are initialised.
Registry<FourCC, ComplexMeshDefaultWriter>& complexMeshWriterRegistry()
{
    static Registry<FourCC, ComplexMeshDefaultWriter> registry;
    return registry;
}

} // namespace mesh
