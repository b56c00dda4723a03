#pragma once
// What one view's GL context holds that used to be held once per process:
// the deferred-delete queue of the context's GL objects, the three ARB
// vertex-program registries and, as attachments, whatever the modules above
// keep per context (shared shaders, the overlay root, the placed-model
// stage). A record is opened under the share group of the view's GL context
// when the view starts GL and released with it:
//
//   m_record = GLContextRecord::open(GLContextRecord::currentContextKey());
//   Shaders& shaders = GLContextRecord::current().attachment<Shaders>();
//   m_record.reset(); // the last owner, context current: all released
//
// current() answers the record made current by a Scope on this thread, else
// the record of the GL context current on this thread (contexts sharing
// objects share one record), else the detached record, which stands for
// every context nobody opened a record for (tests, tools) and lives until
// exit.
//
// Releasing a record (its last owner letting go, the context current)
// makes it current, destroys its attachments (newest first), runs and
// closes its delete queue and forgets its key. The share group going first
// only forgets the key.
//
// Threads: GUI/GL thread, except deleteQueue(), which hands out the queue
// that other threads push to.

#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

class DeferredDeleteQueue;
class VertexProgramRegistry;

class GLContextRecord {
public:
    // Something kept per context; destroyed with its record, the context
    // current.
    class Attachment {
    public:
        virtual ~Attachment();
    };

    // Makes record (null: none) the current one of this thread for the
    // scope's life, whatever GL context is current.
    class Scope {
    public:
        explicit Scope(GLContextRecord* record);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GLContextRecord* m_previous;
        bool m_active;
    };

    // The record opened under key, opened now when there is none; a null
    // key gives a record of its own that no lookup finds.
    static std::shared_ptr<GLContextRecord> open(const void* key);
    // The record open under key, null when none.
    static GLContextRecord* find(const void* key);
    // The share group of the GL context current on this thread (null when
    // none is current).
    static const void* currentContextKey();
    static GLContextRecord& current();
    static GLContextRecord& detached();

    ~GLContextRecord();
    GLContextRecord(const GLContextRecord&) = delete;
    GLContextRecord& operator=(const GLContextRecord&) = delete;

    const void* key() const { return m_key; }
    const std::shared_ptr<DeferredDeleteQueue>& deleteQueue() const { return m_deleteQueue; }
    VertexProgramRegistry& firstPrograms() { return *m_first; }
    VertexProgramRegistry& secondPrograms() { return *m_second; }
    VertexProgramRegistry& biquadraticPrograms() { return *m_biquadratic; }

    // The record's T (an Attachment), made with T's default constructor at
    // the first call.
    template <class T> T& attachment()
    {
        if (Attachment* found = findAttachment(typeid(T)))
            return static_cast<T&>(*found);
        return static_cast<T&>(addAttachment(typeid(T), std::unique_ptr<Attachment>(new T())));
    }
    // The record's T, null when it has none.
    template <class T> T* findAttachment() { return static_cast<T*>(findAttachment(typeid(T))); }
    // Destroys the record's T now (when it has one).
    void dropAttachment(const std::type_info& type);

private:
    explicit GLContextRecord(const void* key);
    Attachment* findAttachment(const std::type_info& type) const;
    Attachment& addAttachment(const std::type_info& type, std::unique_ptr<Attachment> attachment);
    friend struct GLContextRecordTable;

    const void* m_key;
    std::shared_ptr<DeferredDeleteQueue> m_deleteQueue;
    std::unique_ptr<VertexProgramRegistry> m_first;
    std::unique_ptr<VertexProgramRegistry> m_second;
    std::unique_ptr<VertexProgramRegistry> m_biquadratic;
    std::vector<std::pair<const std::type_info*, std::unique_ptr<Attachment>>> m_attachments;
};
