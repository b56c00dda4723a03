/*
 * Keeps, for each slot address, a stack of the registrations that want its hook, and lets the last
 * one have it. set() pushes and installs; release() takes the registration out wherever it stands
 * and, if it was last, reinstalls the one below or unhooks. The table holds plain pointers, which
 * stay valid because the destructor releases.
 */
#include "terrain/widget/OwnedHook.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Each slot's registrations, the current one last. Never destroyed: a
// holder that goes during the process's exit still finds it.
std::map<const void*, std::vector<OwnedHook*>>& registrations()
{
    static auto* table = new std::map<const void*, std::vector<OwnedHook*>>;
    return *table;
}

} // namespace

OwnedHook::~OwnedHook()
{
    release();
}

void OwnedHook::set(const void* slot, std::function<void()> install, std::function<void()> unhook)
{
    release();
    if (!slot)
        return;
    m_slot = slot;
    m_install = std::move(install);
    m_unhook = std::move(unhook);
    // Entered before installing, so current() is already true inside the callback.
    registrations()[slot].push_back(this);
    if (m_install)
        m_install();
}

bool OwnedHook::current() const
{
    if (!m_slot)
        return false;
    const auto found = registrations().find(m_slot);
    return found != registrations().end() && !found->second.empty() && found->second.back() == this;
}

void OwnedHook::release()
{
    if (!m_slot)
        return;
    auto& all = registrations();
    const auto found = all.find(m_slot);
    const void* slot = m_slot;
    // Cleared before any callback runs, so a nested release() returns at once.
    m_slot = nullptr;
    std::function<void()> unhook = std::move(m_unhook);
    m_install = nullptr;
    m_unhook = nullptr;
    if (found == all.end())
        return;
    std::vector<OwnedHook*>& held = found->second;
    const bool wasCurrent = !held.empty() && held.back() == this;
    held.erase(std::remove(held.begin(), held.end(), this), held.end());
    if (!wasCurrent)
        return;
    if (held.empty()) {
        all.erase(slot);
        if (unhook)
            unhook();
        return;
    }
    // The hook goes back to the registration before this one.
    if (held.back()->m_install)
        held.back()->m_install();
}
