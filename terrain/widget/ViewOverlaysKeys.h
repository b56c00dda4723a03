#pragma once
// The overlays' reading of their settings: the values are the user's (the
// scene file's), so one that does not read gives the key's default instead
// of failing the frame that reads it.

#include "config/IniParameter.h"

#include <exception>

namespace viewoverlays {

template <typename T> T read(const ini_parameters::IniParameter<T>& parameter)
{
    try {
        return parameter.get();
    } catch (const std::exception&) {
        return parameter.defaultValue();
    }
}

} // namespace viewoverlays
