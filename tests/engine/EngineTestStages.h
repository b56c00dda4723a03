#pragma once
// Stand-ins for the terrain engine's tests: a display of a fixed size, an
// input object, and a stage whose depth range, progress, failures and
// drawing each test scripts.

#include "engine/gl/DisplayAPI.h"
#include "engine/gl/InputAPI.h"
#include "engine/render/RenderStage.h"
#include "engine/render/TerrainEngine.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace enginetest {

class SizedDisplay : public DisplayAPI {
public:
    SizedDisplay(int width, int height)
        : m_width(width)
        , m_height(height)
    {
    }
    bool init() override { return true; }
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }

private:
    int m_width;
    int m_height;
};

class PlainInput : public InputAPI {
};

// The display and input of an engine that owns them (OwningTerrainEngine).
struct EngineStandIns {
    EngineStandIns(int width, int height)
        : standInDisplay(width, height)
    {
    }
    SizedDisplay standInDisplay;
    PlainInput standInInput;
};

// A terrain engine over a display of its size and an input, both its own
// (the engine itself owns neither).
class OwningTerrainEngine : private EngineStandIns, public TerrainEngine {
public:
    OwningTerrainEngine(int width, int height, const std::string& name = std::string())
        : EngineStandIns(width, height)
        , TerrainEngine(&standInDisplay, &standInInput, name)
    {
    }
};

class ScriptedStage : public RenderStage {
public:
    enum class Failure { None, StdException, Other };

    void onUpdate(const Camera&, const RenderOptions&) override
    {
        ++updates;
        fail(updateFailure, "update went wrong");
    }
    void onRender(const Camera& camera, int pass) override
    {
        ++renders;
        fail(renderFailure, "render went wrong");
        if (draw)
            draw(camera, pass);
    }
    bool getProgress(Progress& result) override
    {
        if (!progress)
            return false;
        result = *progress;
        return true;
    }
    bool getDepthRange(float& nearDistance, float& farDistance) override
    {
        if (!depthRange)
            return false;
        nearDistance = depthRange->first;
        farDistance = depthRange->second;
        return true;
    }

    int updates = 0;
    int renders = 0;
    Failure updateFailure = Failure::None;
    Failure renderFailure = Failure::None;
    std::optional<Progress> progress;
    std::optional<std::pair<float, float>> depthRange;
    std::function<void(const Camera&, int)> draw;

private:
    static void fail(Failure failure, const char* text)
    {
        if (failure == Failure::StdException)
            throw std::runtime_error(text);
        if (failure == Failure::Other)
            throw 42;
    }
};

} // namespace enginetest
