#pragma once
// One tourism search on a thread of its own. The GUI thread sets the thread
// up (the import manager is made there, so that a broken side file ends the
// search before anything is asked), starts it, and hears of its end in two
// ways, both delivered on the GUI thread (the thread object's), handed over
// by the search's thread through a ThreadHandover:
//
//   RequestFinishedEvent (type 13237)  posted to the receiver given at
//                                      construction (when there is one)
//   importFinished(RequestThread*)     a signal, emitted on the GUI thread
//
// Both carry the thread that finished, so that several searches may run at
// once and end in any order. A cancelled search (cancel(), or the thread
// object being destroyed) stops between requests and inside a download and
// reports nothing. The destructor cancels and waits, so no search outlives
// the object that owns it; the search's items belong to the thread until
// the receiver takes them (search().takeItems()).
//
// Thread rules: setup, the accessors and takeItems on the GUI thread, only
// before start() or after the end was reported; run() touches only the
// thread's own members and never a widget.

#include "foundation/ThreadHandover.h"

#include <QEvent>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class HeightQuery;

namespace GeoDataImport {

class Request;
class SearchImport;
class RequestThread;

class RequestFinishedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(13237);

    explicit RequestFinishedEvent(RequestThread* thread)
        : QEvent(kType)
        , m_thread(thread)
    {
    }
    RequestThread* thread() const { return m_thread; }

private:
    RequestThread* m_thread;
};

class RequestThread : public QThread {
    Q_OBJECT
public:
    // The receiver of the finished event (may be null: then only the signal
    // tells). No parent: the owner deletes the thread.
    explicit RequestThread(QObject* receiver);
    // Cancels the search and waits for the thread's end; deletes the
    // requests, the last one first, and the items not taken.
    ~RequestThread() override;

    // Makes the import manager over the heights (may be null) and takes
    // the requests over. False when the manager could not be made (a broken
    // side file: search().statusText() says which); the thread then reports
    // nothing when started.
    bool setup(HeightQuery* heights, std::vector<Request*> requests, float red, float green, float blue,
        unsigned tabIndex, bool acceptsPoints);

    // Asks a running search to stop: the download under way breaks off,
    // the remaining requests are skipped, no end is reported.
    void cancel();
    // Waits until the thread has ended; what it wrote is then ours to read.
    void join();
    bool cancelled() const { return m_cancelled.load(); }

    SearchImport& search() const { return *m_search; }
    std::vector<Request*> requests() const { return m_requests; }
    float red() const { return m_color[0]; }
    float green() const { return m_color[1]; }
    float blue() const { return m_color[2]; }
    unsigned tabIndex() const { return m_tabIndex; }
    bool acceptsPoints() const { return m_acceptsPoints; }

Q_SIGNALS:
    void importFinished(GeoDataImport::RequestThread* thread);

protected:
    void run() override;

private:
    void work();

    QObject* m_receiver;
    // The end goes to the GUI thread through it (made there, with the
    // thread object).
    ThreadHandover m_handover;
    std::unique_ptr<SearchImport> m_search;
    bool m_ready = false;
    std::vector<Request*> m_requests;
    float m_color[3] = { 0, 0, 0 };
    unsigned m_tabIndex = 0;
    bool m_acceptsPoints = true;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_ran { false };
};

} // namespace GeoDataImport
