#pragma once
// The 19 numbered callbacks through which the settings dialog reaches the
// 3D view and the main window without knowing their types. Each slot holds
// one bound function of its own signature, empty until its owner assigns it:
//   0  void(bool)        the main window: full-screen state changed
//   1-14                  the 3D view's settings
//   15 QString()         the description page: its current text
//   16 void(QString)     the description page: display a page
//   17 void(QString)     the description page: set its HTML
//   18 void()            the description page: its argument-less operation
//
//   SettingsCallbacks::instance().assign<void(bool)>(0, [this](bool full) { getFullscreenChange(full); });
//   if (auto f = SettingsCallbacks::instance().get<void(bool)>(0)) f(true);
//
// GUI thread only.

#include <any>
#include <array>
#include <functional>

class SettingsCallbacks {
public:
    static constexpr int kSlotCount = 19;
    enum Slot { FullscreenChanged = 0, DescriptionText = 15, DisplayPage = 16, SetHtml = 17, DescriptionAction = 18 };

    // Made on first use, never destroyed.
    static SettingsCallbacks& instance();

    template <typename Signature> void assign(int slot, std::function<Signature> function)
    {
        m_slots.at(slot) = std::move(function);
    }
    // The slot's function; empty when the slot is empty or holds another
    // signature, or the index is out of range.
    template <typename Signature> std::function<Signature> get(int slot) const
    {
        if (slot < 0 || slot >= kSlotCount)
            return {};
        if (const auto* f = std::any_cast<std::function<Signature>>(&m_slots[slot]))
            return *f;
        return {};
    }
    void clear(int slot) { m_slots.at(slot).reset(); }

private:
    SettingsCallbacks() = default;
    std::array<std::any, kSlotCount> m_slots;
};
