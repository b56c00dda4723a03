// The texture surfaces of the terrains: the masked or blended surface a new
// terrain gets from the configuration, and the cross-fade of two texture
// channels that the blend slider, Alt with the wheel and the channel
// chooser drive.
//
// With GLSL the default surface "tmap" reads the blend value and the two
// channel names from TextureBlendSettings; without it the fixed-function
// surfaces take turns: "blendmaps" for values strictly between 0 and 100,
// "tmap" on the source channel at 0 and on the destination channel at 100.
//
// setUpTextureSurface runs wherever the dataset is loaded (the shell's
// loader thread at start-up) and makes no GL call; the rest runs on the GUI
// thread.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/EngineKeys.h"
#include "engine/render/TerrainEngine.h"

#include "config/INIFile.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/geo/PixelGeoTransform.h"
#include "engine/gl/MaskTexture.h"
#include "engine/render/BlendedTerrainSurface.h"
#include "engine/render/BlendingState.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/render/TextureBlendSettings.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/WidgetKeys.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <exception>

namespace {

const char* const kTextureSurface = "tmap";
const char* const kMaskedSurface = "maskedtexture";
const char* const kBlendedSurface = "blendmaps";

// The weight of the source channel for a blend value of 0-100.
float sourceWeight(int value)
{
    return static_cast<float>((100 - value) * 0.01);
}

// The mask image MASK_TEXTURE names, looked up in the terrain folders;
// null with an error line when it is not found or cannot be read.
std::unique_ptr<MaskTexture> readConfiguredMask(const std::string& name)
{
    bool found = false;
    const std::string path = FolderRegistry::resolve(FolderRegistry::Terrain, name, &found);
    if (!found) {
        logging::error() << "Could not open Mask Texture " << name << ": not found in the terrain folders";
        return nullptr;
    }
    auto mask = std::make_unique<MaskTexture>(path.c_str());
    if (!mask->hasData())
        return nullptr; // MaskTexture has said why
    return mask;
}

// MASK_COLOR (a colour name, white when unknown) as the colour the mask
// lets through, with alpha 0.
void setMaskColour(MaskedTextureShader& shader)
{
    const std::string colourName = INIFile::instance().getStringOr(keys::maskColor);
    QColor colour(QString::fromStdString(colourName));
    if (!colour.isValid()) {
        logging::warning(logging::Important) << "MASK_COLOR: unknown colour " << colourName << ", white is used";
        colour = Qt::white;
    }
    shader.color[0] = static_cast<float>(colour.redF());
    shader.color[1] = static_cast<float>(colour.greenF());
    shader.color[2] = static_cast<float>(colour.blueF());
    shader.color[3] = 0.0f;
}

// Makes and chooses the masked surface of the terrain with the mask (and
// MASK_COLOR when coloured); false, with the error line, when the terrain
// cannot make it.
bool installMaskedSurface(Terrain& terrain, MaskTexture* mask, bool coloured)
{
    MaskedTexturedTerrainSurface* surface = terrain.addMaskedTextureSurface(kMaskedSurface);
    if (!surface || !terrain.activateSurface(kMaskedSurface))
        logging::error() << "MaskShader selection failed.";
    if (!surface)
        return false;
    if (coloured)
        setMaskColour(*surface->maskedShader());
    surface->maskedShader()->mask = mask;
    return true;
}

// The blending groups, or null with an error line when the configuration
// of the groups is faulty.
std::shared_ptr<BlendingState> blendingState()
{
    try {
        return BlendingState::instance();
    } catch (const std::exception& error) {
        logging::error() << error.what();
        return nullptr;
    }
}

} // namespace

void TerrainEngineWidget::setUpTextureSurface(Terrain& terrain, Terrain* overview)
{
    const INIFile& ini = INIFile::instance();
    const std::string maskName = ini.getStringOr(keys::maskTexture);
    if (overview) {
        // The overview is drawn only around the main terrain: the mask
        // image when there is one, else the main terrain's extent shrunk by
        // 256 on every side (transparent inside, opaque outside).
        std::unique_ptr<MaskTexture> mask = maskName.empty() ? nullptr : readConfiguredMask(maskName);
        const bool fromImage = mask != nullptr;
        if (!mask) {
            const PixelGeoTransform* georeference = terrain.getRasterGeoreference();
            if (!georeference) {
                logging::error() << "the overview terrain cannot be masked: the main terrain has no georeference";
                return;
            }
            const Vector2d corner0 = georeference->pixelToProjected(0.0, 0.0);
            const Vector2d corner1 = georeference->pixelToProjected(georeference->width(), georeference->height());
            mask = std::make_unique<MaskTexture>(corner0.x + 256.0, corner0.y - 256.0, corner1.x - 256.0, corner1.y + 256.0);
        }
        if (installMaskedSurface(*overview, mask.get(), fromImage))
            m_masks.push_back(std::move(mask));
        return;
    }
    if (!maskName.empty()) {
        // Without its image the terrain keeps its texture: an empty mask
        // would hide all of it.
        std::unique_ptr<MaskTexture> mask = readConfiguredMask(maskName);
        if (!mask)
            return;
        if (installMaskedSurface(terrain, mask.get(), true))
            m_masks.push_back(std::move(mask));
        return;
    }

    if (!ini.getBoolOr(keys::textureBlendEnable) || isGLSLSupported())
        return;
    terrain.addBlendedSurface(kBlendedSurface);
    auto* surface = dynamic_cast<BlendedTerrainSurface*>(terrain.getSurface(kBlendedSurface));
    if (!surface)
        return;
    const float factor = sourceWeight(ini.getIntClamped(keys::textureBlendValue, 0, 100));
    surface->blendShader()->blendFactor = factor;
    if (const std::shared_ptr<BlendingState> state = blendingState()) {
        const std::string source = state->sourceStartName();
        const std::string destination = state->destinationStartName();
        if (!source.empty())
            surface->setFirstChannelName(source);
        if (!destination.empty())
            surface->setSecondChannelName(destination);
    }
    // At either end the default surface shows the one channel.
    if (factor > 0.0f && factor < 1.0f && !terrain.activateSurface(kBlendedSurface))
        logging::error() << "BlendShader selection failed.";
}

std::string TerrainEngineWidget::missingBlendChannel() const
{
    if (!m_textureBlendingEnabled)
        return std::string();
    std::string first, second;
    if (isGLSLSupported()) {
        const TextureBlendSettings& settings = TextureBlendSettings::instance();
        first = settings.channelA;
        second = settings.channelB;
    } else {
        std::shared_ptr<BlendingState> state;
        try {
            state = BlendingState::instance();
        } catch (const std::exception&) {
            // A refused configuration has no pair to blend.
        }
        if (!state)
            return std::string();
        first = state->currentSourceName();
        second = state->currentDestinationName();
    }
    for (Terrain* terrain : m_engine->getTerrains()) {
        const TerrainDatasetInterface* dataset = terrain ? terrain->dataset() : nullptr;
        if (!dataset)
            continue;
        for (const std::string* channel : { &first, &second })
            if (!channel->empty() && !dataset->hasChannel(*channel))
                return *channel;
    }
    return std::string();
}

void TerrainEngineWidget::setTextureBlending(int value)
{
    value = std::clamp(value, 0, 100);
    // Without the second channel the terrain keeps its one image: a channel
    // the dataset does not have would draw whatever texture is bound.
    if (value != 0 && !missingBlendChannel().empty())
        value = 0;
    if (value == m_blendValue)
        return;
    m_blendValue = value;
    TextureBlendSettings::instance().blendValue = static_cast<float>(value) / 100.0f;

    const bool glsl = isGLSLSupported();
    const std::vector<Terrain*> terrains = m_engine->getTerrains();
    for (Terrain* terrain : terrains) {
        if (glsl) {
            terrain->refreshSurface();
        } else if (value >= 1 && value <= 99) {
            if (auto* surface = dynamic_cast<BlendedTerrainSurface*>(terrain->getSurface(kBlendedSurface))) {
                surface->blendShader()->blendFactor = sourceWeight(value);
                terrain->activateSurface(kBlendedSurface);
            }
        } else if (auto* surface = dynamic_cast<SingleTexturedTerrainSurface*>(terrain->getSurface(kTextureSurface))) {
            // Without configured groups there is no channel to switch to:
            // the surface keeps the one it draws.
            const std::shared_ptr<BlendingState> state = blendingState();
            const std::string channel = !state ? std::string()
                : value == 0                   ? state->currentSourceName()
                                               : state->currentDestinationName();
            if (!channel.empty())
                surface->setChannelName(channel);
            terrain->activateSurface(kTextureSurface);
        }
    }
    if (m_camController)
        m_camController->requestRedraw();
    Q_EMIT blending_changed(m_blendValue);
}

void TerrainEngineWidget::setTextureBlendingChannels(const std::string& first, const std::string& second)
{
    const bool glsl = isGLSLSupported();
    const std::vector<Terrain*> terrains = m_engine->getTerrains();
    for (Terrain* terrain : terrains) {
        if (glsl) {
            TextureBlendSettings& settings = TextureBlendSettings::instance();
            settings.channelA = first;
            settings.channelB = second;
            terrain->refreshSurface();
        } else if (auto* surface = dynamic_cast<BlendedTerrainSurface*>(terrain->getSurface(kBlendedSurface))) {
            surface->setFirstChannelName(first);
            surface->setSecondChannelName(second);
            surface->markChanged();
            terrain->activateSurface(kBlendedSurface);
        }
    }
    if (m_camController)
        m_camController->requestRedraw();
}
