#include "foundation/FileUpdateJobRegistryQt.h"

#include <QCoreApplication>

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
{
}

FileUpdateJobRegistryQt::~FileUpdateJobRegistryQt() = default;

QEvent::Type FileUpdateJobRegistryQt::requestEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool FileUpdateJobRegistryQt::submitJob(FileUpdateJob* job)
{
    QCoreApplication::postEvent(this, new FileUpdateJobRegistryEvent(AddJob, job, nullptr, std::string(), 0));
    return true;
}

void FileUpdateJobRegistryQt::postRemoveJob(FileUpdateJob* job)
{
    // The pointer travels as a plain address: the event must not delete it.
    QCoreApplication::postEvent(this, new FileUpdateJobRegistryEvent(RemoveJob, nullptr, job, std::string(), 0));
}

void FileUpdateJobRegistryQt::postFileUpdated(const std::string& path)
{
    QCoreApplication::postEvent(this, new FileUpdateJobRegistryEvent(FileUpdated, nullptr, nullptr, path, 0));
}

void FileUpdateJobRegistryQt::postMaskJobTypes(int bits)
{
    QCoreApplication::postEvent(
        this, new FileUpdateJobRegistryEvent(MaskJobTypes, nullptr, nullptr, std::string(), bits));
}

bool FileUpdateJobRegistryQt::event(QEvent* e)
{
    if (e->type() != requestEventType())
        return QObject::event(e);
    auto* request = static_cast<FileUpdateJobRegistryEvent*>(e);
    switch (request->kind) {
    case AddJob:
        // Taken by the registry, or refused (masked kind) and left to the
        // event, which deletes it.
        if (addJob(request->job))
            request->job = nullptr;
        break;
    case RemoveJob:
        removeJob(static_cast<FileUpdateJob*>(request->pointer));
        break;
    case FileUpdated:
        notifyFileUpdated(request->path);
        break;
    case MaskJobTypes:
        maskJobTypes(request->bits);
        break;
    }
    return true;
}
