/*
 * Builds the exception without throwing it; a null file becomes an empty name.
 */
#include "overlaylib/LocatedError.h"

std::runtime_error locatedError(const char* file, const std::string& operation, const std::string& text)
{
    return std::runtime_error("ERROR in " + std::string(file ? file : "") + " - " + operation + ": " + text);
}
