#include "foundation/FileUpdateJobRegistryQt.h"

#include <QCoreApplication>

#include <utility>

FileUpdateJobRegistryEvent::FileUpdateJobRegistryEvent(
    FileUpdateJobRegistryQt::RequestKind kind, FileUpdateJob* job, void* pointer, std::string path, int bits)
    : QEvent(FileUpdateJobRegistryQt::requestEventType())
    , kind(kind)
    , job(job)
    , pointer(pointer)
    , path(std::move(path))
    , bits(bits)
{
}

// A request dropped with its receiver (or never handled) takes its job along.
FileUpdateJobRegistryEvent::~FileUpdateJobRegistryEvent()
{
    delete job;
}

FileUpdateJobRegistryQt::FileUpdateJobRegistryQt(QObject* parent)
    : QObject(parent)
    , m_thread(std::this_thread::get_id())
{
}

FileUpdateJobRegistryQt::~FileUpdateJobRegistryQt() = default;

QEvent::Type FileUpdateJobRegistryQt::requestEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void FileUpdateJobRegistryQt::request(std::unique_ptr<FileUpdateJobRegistryEvent> request)
{
    if (std::this_thread::get_id() == m_thread) {
        QCoreApplication::postEvent(this, request.release());
        return;
    }
    // Never Qt's queue of posted events from another thread: the request
    // crosses over through our own handover. Dropped with the handover
    // (and the registry), the request deletes its job.
    std::shared_ptr<FileUpdateJobRegistryEvent> carried(std::move(request));
    m_handover.post([this, carried] { apply(*carried); });
}

bool FileUpdateJobRegistryQt::submitJob(FileUpdateJob* job)
{
    request(std::make_unique<FileUpdateJobRegistryEvent>(AddJob, job, nullptr, std::string(), 0));
    return true;
}

void FileUpdateJobRegistryQt::postRemoveJob(FileUpdateJob* job)
{
    // The pointer travels as a plain address: the event must not delete it.
    request(std::make_unique<FileUpdateJobRegistryEvent>(RemoveJob, nullptr, job, std::string(), 0));
}

void FileUpdateJobRegistryQt::postFileUpdated(const std::string& path)
{
    request(std::make_unique<FileUpdateJobRegistryEvent>(FileUpdated, nullptr, nullptr, path, 0));
}

void FileUpdateJobRegistryQt::postMaskJobTypes(int bits)
{
    request(std::make_unique<FileUpdateJobRegistryEvent>(MaskJobTypes, nullptr, nullptr, std::string(), bits));
}

bool FileUpdateJobRegistryQt::event(QEvent* e)
{
    if (e->type() != requestEventType())
        return QObject::event(e);
    apply(*static_cast<FileUpdateJobRegistryEvent*>(e));
    return true;
}

void FileUpdateJobRegistryQt::apply(FileUpdateJobRegistryEvent& request)
{
    switch (request.kind) {
    case AddJob:
        // Taken by the registry, or refused (masked kind) and left to the
        // request, which deletes it.
        if (addJob(request.job))
            request.job = nullptr;
        break;
    case RemoveJob:
        removeJob(static_cast<FileUpdateJob*>(request.pointer));
        break;
    case FileUpdated:
        notifyFileUpdated(request.path);
        break;
    case MaskJobTypes:
        maskJobTypes(request.bits);
        break;
    }
}
