#include "engine/gl/GLContextRecord.h"

#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/gl/VertexProgramRegistry.h"

#include <QObject>
#include <QOpenGLContext>

#include <map>
#include <mutex>

// The open records by key. Only the GUI/GL thread opens and releases
// records; the mutex keeps a lookup from another thread well-defined.
struct GLContextRecordTable {
    std::mutex mutex;
    std::map<const void*, GLContextRecord*> byKey;

    static GLContextRecordTable& instance()
    {
        static GLContextRecordTable table;
        return table;
    }
    void forget(const void* key, const GLContextRecord* record)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = byKey.find(key);
        if (it != byKey.end() && it->second == record)
            byKey.erase(it);
    }
    static void clearKey(GLContextRecord& record) { record.m_key = nullptr; }
};

namespace {

thread_local GLContextRecord* t_scoped = nullptr;

} // namespace

GLContextRecord::Attachment::~Attachment() = default;

GLContextRecord::Scope::Scope(GLContextRecord* record)
    : m_previous(t_scoped)
    , m_active(record != nullptr)
{
    if (m_active)
        t_scoped = record;
}

GLContextRecord::Scope::~Scope()
{
    if (m_active)
        t_scoped = m_previous;
}

GLContextRecord::GLContextRecord(const void* key)
    : m_key(key)
    , m_deleteQueue(std::make_shared<DeferredDeleteQueue>())
    , m_first(std::make_unique<VertexProgramRegistry>())
    , m_second(std::make_unique<VertexProgramRegistry>())
    , m_biquadratic(std::make_unique<VertexProgramRegistry>())
{
}

GLContextRecord::~GLContextRecord()
{
    Scope scope(this);
    while (!m_attachments.empty()) {
        // Out of the list before it goes: its destructor may look for others.
        std::unique_ptr<Attachment> last = std::move(m_attachments.back().second);
        m_attachments.pop_back();
        last.reset();
    }
    // Instantiators may still hold the queue: what they give it later is
    // abandoned, its context being gone.
    m_deleteQueue->close();
    if (m_key)
        GLContextRecordTable::instance().forget(m_key, this);
}

std::shared_ptr<GLContextRecord> GLContextRecord::open(const void* key)
{
    // The owners share the record; the table only finds it.
    static std::map<const void*, std::weak_ptr<GLContextRecord>> owners;
    if (key) {
        auto it = owners.find(key);
        if (it != owners.end()) {
            if (std::shared_ptr<GLContextRecord> open = it->second.lock()) {
                if (find(key) == open.get())
                    return open;
            }
            owners.erase(it);
        }
    }
    std::shared_ptr<GLContextRecord> record(new GLContextRecord(key));
    if (!key)
        return record;
    owners[key] = record;
    {
        GLContextRecordTable& table = GLContextRecordTable::instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.byKey[key] = record.get();
    }
    // A share group that goes before the record takes its key along: a
    // later group at the same address is another one.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context && context->shareGroup() == key) {
        std::weak_ptr<GLContextRecord> weak = record;
        QObject::connect(context->shareGroup(), &QObject::destroyed, [key, weak] {
            owners.erase(key);
            if (std::shared_ptr<GLContextRecord> held = weak.lock()) {
                GLContextRecordTable::instance().forget(key, held.get());
                GLContextRecordTable::clearKey(*held);
            }
        });
    }
    return record;
}

GLContextRecord* GLContextRecord::find(const void* key)
{
    if (!key)
        return nullptr;
    GLContextRecordTable& table = GLContextRecordTable::instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.byKey.find(key);
    return it == table.byKey.end() ? nullptr : it->second;
}

const void* GLContextRecord::currentContextKey()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? context->shareGroup() : nullptr;
}

GLContextRecord& GLContextRecord::current()
{
    if (t_scoped)
        return *t_scoped;
    if (GLContextRecord* record = find(currentContextKey()))
        return *record;
    return detached();
}

GLContextRecord& GLContextRecord::detached()
{
    // Never destroyed: what it holds may be used until the very end.
    static GLContextRecord* record = new GLContextRecord(nullptr);
    return *record;
}

void GLContextRecord::dropAttachment(const std::type_info& type)
{
    for (auto it = m_attachments.begin(); it != m_attachments.end(); ++it) {
        if (*it->first == type) {
            std::unique_ptr<Attachment> dropped = std::move(it->second);
            m_attachments.erase(it);
            return; // destroyed here, after it left the list
        }
    }
}

GLContextRecord::Attachment* GLContextRecord::findAttachment(const std::type_info& type) const
{
    for (const auto& entry : m_attachments)
        if (*entry.first == type)
            return entry.second.get();
    return nullptr;
}

GLContextRecord::Attachment& GLContextRecord::addAttachment(
    const std::type_info& type, std::unique_ptr<Attachment> attachment)
{
    m_attachments.emplace_back(&type, std::move(attachment));
    return *m_attachments.back().second;
}
