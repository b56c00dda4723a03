#pragma once
// VertexProgramRegistry: the ARB vertex programs of the engine, kept per GL
// context. ARB programs belong to one context, and the engine widget and the
// overview map each draw with their own, so a registry holds one program
// name per widget slot, the slot of the context now drawing (selected by the
// frame before it draws) and a flag telling whether its program is bound.
// The drawing code that owns a registry compiles and binds its program.
//
// Three registries per GL context (GLContextRecord), reached through the
// current context's record: first() and second() for the engine's general
// vertex programs, biquadratic() for the terrain-cell warp.
// GUI/GL thread only; plain values without a lock.

#include <cstddef>
#include <vector>

class VertexProgramRegistry {
public:
    static VertexProgramRegistry& first();
    static VertexProgramRegistry& second();
    static VertexProgramRegistry& biquadratic();

    VertexProgramRegistry() = default;
    VertexProgramRegistry(const VertexProgramRegistry&) = delete;
    VertexProgramRegistry& operator=(const VertexProgramRegistry&) = delete;

    // A new live slot without a program; slots are never reused.
    unsigned allocateWidgetSlot();
    // Deletes the slot's program (in the current GL context, which must be
    // the slot's) and marks it dead; a dead or unknown slot is left alone.
    void releaseWidgetSlot(unsigned slot);
    // Forgets that the program is bound and switches ARB vertex programs off.
    void disableVertexProgram();
    // disableVertexProgram of all three registries (first, second,
    // biquadratic): drawing that uses none of their programs starts here.
    static void disableAll();

    void setCurrentSlot(unsigned slot) { m_currentSlot = slot; }
    unsigned currentSlot() const { return m_currentSlot; }
    // True when the current slot was allocated and not released.
    bool currentSlotLive() const { return isLive(m_currentSlot); }
    // The current slot's program name, 0 when none (or the slot is not live).
    unsigned currentProgram() const;
    // Stores the current slot's program name; ignored when the slot is not live.
    void setCurrentProgram(unsigned program);

    bool isLive(unsigned slot) const { return slot < m_live.size() && m_live[slot]; }
    unsigned program(unsigned slot) const { return slot < m_programs.size() ? m_programs[slot] : 0; }
    unsigned liveCount() const { return m_liveCount; }
    std::size_t slotCount() const { return m_programs.size(); }

    bool bound() const { return m_bound; }
    void setBound(bool bound) { m_bound = bound; }

private:
    std::vector<unsigned> m_programs;
    std::vector<bool> m_live;
    unsigned m_liveCount = 0;
    unsigned m_currentSlot = 0;
    bool m_bound = false;
};
