/*
 * Turns the blending keys into two parallel lists, internal and display names, in which one index
 * stands for one group. The start and current choices are stored as indices, and the name queries
 * look them up in the internal list on each call. The setters go the other way, from an internal
 * name to its index.
 */
#include "engine/render/BlendingState.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/EngineKeys.h"

#include <stdexcept>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> internalNameList("TMAP_CHN_INT_NAME");
const IniParameter<std::string> externalNameList("TMAP_CHN_EXT_NAME");
const IniParameter<int> sourceStartKey("TMAP_BLEND_CHN_SRC_START", 0);
const IniParameter<int> destinationStartKey("TMAP_BLEND_CHN_DST_START", 1);
const IniParameter<std::string> sourceChannelKey("TMAP_BLEND_SRC_CHN", "texturemap");
const IniParameter<std::string> destinationChannelKey("TMAP_BLEND_DST_CHN", "texturemap2");

} // namespace

BlendingState::~BlendingState() = default;

std::shared_ptr<BlendingState> BlendingState::instance()
{
    static std::shared_ptr<BlendingState> state;
    if (!state) {
        // Kept local until the read succeeds: if readFromIni throws, state stays empty and the
        // next call reads again.
        auto made = std::make_shared<BlendingState>();
        made->readFromIni(INIFile::instance());
        state = made;
    }
    return state;
}

void BlendingState::readFromIni(const INIFile& ini)
{
    // Cleared before the enable test, so disabled blending leaves zero groups, while the start and
    // current indices keep their old values.
    internalNames.clear();
    m_externalNames.clear();
    if (!keys::textureBlendEnable.get(ini))
        return;
    sourceStart = sourceStartKey.get(ini);
    destinationStart = destinationStartKey.get(ini);
    // With just one of the two lists configured, the single source and destination pair is used
    // instead.
    if (ini.hasIndexedKey(internalNameList.key()) && ini.hasIndexedKey(externalNameList.key())) {
        internalNames = ini_parameters::getParameterList(ini, internalNameList, std::string(), 0);
        m_externalNames = ini_parameters::getParameterList(ini, externalNameList, std::string(), 0);
        // Entry i of one list belongs to entry i of the other, so unequal lengths cannot be
        // paired. Both are emptied before the throw, so that no half-read groups remain.
        if (internalNames.size() != m_externalNames.size()) {
            internalNames.clear();
            m_externalNames.clear();
            throw std::runtime_error("different group sizes for TMAP_BLEND_CHN_INT_NAME and TMAP_BLEND_CHN_EXT_NAME");
        }
        if (internalNames.size() > static_cast<std::size_t>(maxGroups)) {
            internalNames.clear();
            m_externalNames.clear();
            throw std::runtime_error("specified blending channels exceeds available blending channels for this "
                                     "compiled binary (max = "
                + std::to_string(maxGroups) + ")");
        }
    } else {
        internalNames = { sourceChannelKey.get(ini), destinationChannelKey.get(ini) };
        m_externalNames = { "Luftbild", "Karte" };
    }
    currentSource = sourceStart;
    currentDestination = destinationStart;
}

const std::string& BlendingState::internalName(int i) const
{
    // Throws std::out_of_range for a bad index, including -1, which the cast turns into a huge
    // value; nameAt gives empty text instead.
    return internalNames.at(static_cast<std::size_t>(i));
}

std::string BlendingState::nameAt(int index) const
{
    if (index < 0 || index >= groupCount())
        return std::string();
    return internalNames[static_cast<std::size_t>(index)];
}

std::string BlendingState::sourceStartName() const
{
    return nameAt(sourceStart);
}
std::string BlendingState::destinationStartName() const
{
    return nameAt(destinationStart);
}
std::string BlendingState::currentSourceName() const
{
    return nameAt(currentSource);
}
std::string BlendingState::currentDestinationName() const
{
    return nameAt(currentDestination);
}

int BlendingState::indexOf(const std::string& name) const
{
    for (int i = 0; i < groupCount(); ++i)
        if (internalNames[static_cast<std::size_t>(i)] == name)
            return i;
    throw std::runtime_error("invalid channel name '" + name + "'");
}

void BlendingState::setCurrentSource(const std::string& name)
{
    // indexOf throws before the assignment, so an unknown name leaves the current choice
    // unchanged.
    currentSource = indexOf(name);
}
void BlendingState::setCurrentDestination(const std::string& name)
{
    currentDestination = indexOf(name);
}

bool BlendingState::enabledInScene()
{
    // Asks the key directly, so it neither creates the shared state nor meets its configuration
    // errors.
    return keys::textureBlendEnable.get();
}
