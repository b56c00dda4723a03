#pragma once
// A process-wide hook (a callback slot of a singleton, a driver, a table of
// callables) held by the one who set it. Views set such hooks in turn: the
// hook serves the registration made last; when that one is released, the
// hook goes back to the latest registration still held, or is unhooked when
// none is left. Releasing a registration that is not the hook's current one
// changes nothing outside it, so a view that goes never unhooks another's.
//
//   m_repaint.set(&SHPIconFactory::instance(),
//       [this] { SHPIconFactory::instance().setRepaint([this] { update(); }); },
//       [] { SHPIconFactory::instance().setRepaint(nullptr); });
//   ...
//   m_repaint.release(); // or at the end of the holder
//
// A hook is named by its slot: the address of what holds it. Hooks set
// around the registrations (a test's own) are not known to them.
//
// GUI thread only; no lock.

#include <functional>

class OwnedHook {
public:
    OwnedHook() = default;
    ~OwnedHook();
    OwnedHook(const OwnedHook&) = delete;
    OwnedHook& operator=(const OwnedHook&) = delete;

    // Installs the hook (install runs now, and again whenever the hook comes
    // back to this registration) and makes this registration the slot's
    // current one. A registration already held is released first.
    void set(const void* slot, std::function<void()> install, std::function<void()> unhook);
    // Lets the hook go (see above); nothing when not held.
    void release();
    bool held() const { return m_slot != nullptr; }
    // Whether the hook serves this registration now.
    bool current() const;

private:
    const void* m_slot = nullptr;
    std::function<void()> m_install;
    std::function<void()> m_unhook;
};
