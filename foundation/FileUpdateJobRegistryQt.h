#pragma once
// The file update registry the application installs at start-up: requests
// from any thread are applied on the thread that made the registry (the GUI
// thread), so the jobs run there too. A request made there is posted to the
// registry object as an event and applied when the loop comes round; one
// from another thread crosses over through the registry's ThreadHandover
// and is applied when the loop takes it. Each thread's requests are applied
// in the order it made them; a request still on its way when the registry
// goes is dropped, and its job deleted.
//
//   FileUpdateJobRegistry::setInstance(std::make_unique<FileUpdateJobRegistryQt>());

#include "foundation/FileUpdateJob.h"
#include "foundation/ThreadHandover.h"

#include <QEvent>
#include <QObject>

#include <memory>
#include <thread>

class FileUpdateJobRegistryEvent;

class FileUpdateJobRegistryQt : public QObject, public FileUpdateJobRegistry {
    Q_OBJECT
public:
    // The request kinds, in the order of the registry's entry points.
    enum RequestKind { AddJob = 0, RemoveJob = 1, FileUpdated = 2, MaskJobTypes = 3 };

    explicit FileUpdateJobRegistryQt(QObject* parent = nullptr);
    ~FileUpdateJobRegistryQt() override;

    // Always takes the job (true); a job of a masked kind is deleted when the
    // request is applied.
    bool submitJob(FileUpdateJob* job) override;
    // In order with the additions: a job added and removed right after is
    // added, then removed.
    void postRemoveJob(FileUpdateJob* job) override;
    void postFileUpdated(const std::string& path) override;
    void postMaskJobTypes(int bits) override;

    static QEvent::Type requestEventType();

protected:
    bool event(QEvent* event) override;

private:
    void request(std::unique_ptr<FileUpdateJobRegistryEvent> request);
    void apply(FileUpdateJobRegistryEvent& request);

    const std::thread::id m_thread;
    ThreadHandover m_handover;
};

// One posted request. Owns a job that was never applied.
class FileUpdateJobRegistryEvent : public QEvent {
public:
    FileUpdateJobRegistryEvent(
        FileUpdateJobRegistryQt::RequestKind kind, FileUpdateJob* job, void* pointer, std::string path, int bits);
    ~FileUpdateJobRegistryEvent() override;

    FileUpdateJobRegistryQt::RequestKind kind;
    FileUpdateJob* job;
    void* pointer;
    std::string path;
    int bits;
};
