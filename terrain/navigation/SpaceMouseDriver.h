#pragma once
// What the 3-D mouse device needs of a driver: a connection that delivers
// motion events (three translations and three rotations as integers, and
// the milliseconds since the previous motion event) and zero events (the cap
// is back at rest, or the device went away), on the GUI thread.
//
// systemDriver() reads the spacenavd daemon through libspnav when the
// program was built with it; without the library, the daemon or a device
// the connection does not open and the 3-D mouse stays unavailable. Tests
// hand the device a driver of their own.

#include <functional>
#include <memory>

class SpaceMouseDriver {
public:
    struct Event {
        enum Type { Motion, Zero };
        Type type = Zero;
        // Translation x, y, z, then rotation x, y, z, as the driver gives them.
        int values[6] = { 0, 0, 0, 0, 0, 0 };
        // Milliseconds since the previous motion event.
        int periodMs = 0;
    };
    using Sink = std::function<void(const Event&)>;

    virtual ~SpaceMouseDriver() = default;
    // Connects; events then go to the sink until close. False when there is
    // no device to read.
    virtual bool open(Sink sink) = 0;
    virtual void close() = 0;

    static std::unique_ptr<SpaceMouseDriver> systemDriver();
};
