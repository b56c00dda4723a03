/*
 * Stores a reason number and a generic flag beside the runtime_error message, and picks between
 * that message and one fixed text for display.
 */
#include "engine/heights/TerrainException.h"

TerrainException::TerrainException(const std::string& text, bool generic)
    : std::runtime_error(text)
    , m_reason(-1)
    , m_generic(generic)
{
}

TerrainException::TerrainException(int reason, const std::string& text, bool generic)
    : std::runtime_error(text)
    , m_reason(reason)
    , m_generic(generic)
{
}

std::string TerrainException::displayText() const
{
    return m_generic ? std::string("Terrain exception.") : std::string(what());
}
