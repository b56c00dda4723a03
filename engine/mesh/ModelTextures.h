#pragma once
// Textures of model files that name their pictures (general models,
// OpenFlight files): the name completed against the model's folder and the
// picture loaded as a texture.
//
// No GL call; any thread.

#include <memory>
#include <string>

class TextureMap;

namespace modeltextures {

// An absolute name stays as it is; any other is taken relative to the
// folder (which ends in "/" or is empty). Backslashes count as separators,
// as files written on Windows have them.
std::string completePath(const std::string& folder, std::string name);

// The picture bottom row first (model texture coordinates count v from the
// bottom), without alpha, owning its pixels and its GL texture. Null when
// it cannot be decoded.
std::unique_ptr<TextureMap> load(const std::string& path);

} // namespace modeltextures
