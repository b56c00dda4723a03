// The system's 3-D mouse driver: the spacenavd daemon through libspnav's
// socket connection, watched by a socket notifier on the GUI thread.
//
// libspnav keeps one connection per process: a second driver does not open.
// The daemon reports the cap coming to rest as a motion of all zeros, which
// becomes a zero event; a removed device or a lost daemon is a zero event
// too (then the connection closes), so that the camera never keeps flying on
// the last velocities.
//
// Compiled on its own (not in a unity batch): the library's header brings
// the X11 headers and their macros.
#include "terrain/navigation/SpaceMouseDriver.h"

#include "foundation/Log.h"

#ifdef VELMAROK_HAVE_SPNAV

#include <QSocketNotifier>

#include <spnav.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

class SpnavDriver : public SpaceMouseDriver {
public:
    ~SpnavDriver() override { close(); }

    bool open(Sink sink) override
    {
        if (s_inUse) {
            logging::warning(logging::Detail) << "SpaceMouseDriver: the daemon connection is in use by another device";
            return false;
        }
        if (spnav_open() == -1)
            return false; // no daemon
        const int fd = spnav_fd();
        if (fd < 0 || (spnav_protocol() >= 1 && spnav_dev_name(nullptr, 0) <= 0)) {
            spnav_close();
            return false; // the daemon runs but has no device
        }
        s_inUse = true;
        m_open = true;
        m_sink = std::move(sink);
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
        return true;
    }

    void close() override
    {
        if (!m_open)
            return;
        // close may run inside the notifier's own signal: it goes later.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
        spnav_close();
        m_open = false;
        s_inUse = false;
    }

private:
    void deliverZero()
    {
        if (m_sink)
            m_sink(Event());
    }

    void drain()
    {
        spnav_event event;
        bool any = false;
        while (m_open && spnav_poll_event(&event) != 0) {
            any = true;
            if (event.type == SPNAV_EVENT_MOTION) {
                const spnav_event_motion& m = event.motion;
                Event out;
                const int values[6] = { m.x, m.y, m.z, m.rx, m.ry, m.rz };
                bool rest = true;
                for (int k = 0; k < 6; ++k) {
                    out.values[k] = values[k];
                    rest = rest && values[k] == 0;
                }
                out.type = rest ? Event::Zero : Event::Motion;
                out.periodMs = m.period > 1000000u ? 1000000 : static_cast<int>(m.period);
                if (m_sink)
                    m_sink(out);
            } else if (event.type == SPNAV_EVENT_DEV && event.dev.op == SPNAV_DEV_RM) {
                deliverZero();
            }
        }
        if (any || !m_open)
            return;
        // Readable without an event: the daemon may have gone. A socket at
        // its end reads 0 bytes; then the notifier would fire for ever.
        char byte = 0;
        const ssize_t n = ::recv(spnav_fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            logging::warning(logging::Detail) << "SpaceMouseDriver: the 3-D mouse daemon went away";
            deliverZero();
            close();
        }
    }

    static bool s_inUse;
    bool m_open = false;
    Sink m_sink;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

bool SpnavDriver::s_inUse = false;

} // namespace

std::unique_ptr<SpaceMouseDriver> SpaceMouseDriver::systemDriver()
{
    return std::make_unique<SpnavDriver>();
}

#else

std::unique_ptr<SpaceMouseDriver> SpaceMouseDriver::systemDriver()
{
    // Built without libspnav: there is no 3-D mouse to read.
    return nullptr;
}

#endif
