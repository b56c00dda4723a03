/*
 * Keeps one ARB program name and one live flag per widget slot, in two vectors that grow together.
 * The registries are reached through the current GL context's record, so that context must be
 * current before any static accessor is called.
 */
#include "engine/gl/VertexProgramRegistry.h"

#include "engine/gl/GLContextRecord.h"

#include <GL/glew.h>

VertexProgramRegistry& VertexProgramRegistry::first()
{
    return GLContextRecord::current().firstPrograms();
}

VertexProgramRegistry& VertexProgramRegistry::second()
{
    return GLContextRecord::current().secondPrograms();
}

VertexProgramRegistry& VertexProgramRegistry::biquadratic()
{
    return GLContextRecord::current().biquadraticPrograms();
}

unsigned VertexProgramRegistry::allocateWidgetSlot()
{
    m_programs.push_back(0);
    m_live.push_back(true);
    ++m_liveCount;
    return static_cast<unsigned>(m_programs.size() - 1);
}

void VertexProgramRegistry::releaseWidgetSlot(unsigned slot)
{
    if (m_liveCount == 0 || !isLive(slot))
        return;
    --m_liveCount;
    m_live[slot] = false;
    // The name is zeroed after the delete, so program() answers 0 for the dead slot.
    if (m_programs[slot] != 0) {
        const GLuint name = m_programs[slot];
        glDeleteProgramsARB(1, &name);
        m_programs[slot] = 0;
    }
}

void VertexProgramRegistry::disableVertexProgram()
{
    m_bound = false;
    glDisable(GL_VERTEX_PROGRAM_ARB);
}

unsigned VertexProgramRegistry::currentProgram() const
{
    // The current slot starts as 0 even before a slot exists, so the liveness test also keeps the
    // index inside the vector.
    return isLive(m_currentSlot) ? m_programs[m_currentSlot] : 0;
}

void VertexProgramRegistry::setCurrentProgram(unsigned program)
{
    if (isLive(m_currentSlot))
        m_programs[m_currentSlot] = program;
}

void VertexProgramRegistry::disableAll()
{
    first().disableVertexProgram();
    second().disableVertexProgram();
    biquadratic().disableVertexProgram();
}
