/*
 * Starts an engine in five steps and keeps the state that engines share: the timer, the list and
 * the name index. init calls the virtual steps in turn, so a subclass can replace one; the GL step
 * needs a current context, since it loads entry points and reads the driver's strings. Engines
 * enter the registry on construction and leave it on destruction. Deferred deletions go through
 * the engine's own context record, with the current context's as the fallback.
 */
#include "engine/gl/Engine.h"

#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/gl/GLContextRecord.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/DisplayAPI.h"
#include "engine/gl/InputAPI.h"
#include "engine/gl/TextureMap.h"
#include "foundation/Log.h"
#include "foundation/Timer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace {

struct EngineGlobals {
    TimerAPI* timer = nullptr;
    std::vector<Engine*> list;
    std::map<std::string, Engine*> byName;
    unsigned nameCounter = 0;
};

EngineGlobals& globals()
{
    // Built on first use, so an engine constructed during another source file's static
    // initialisation still finds the registry ready.
    static EngineGlobals instance;
    return instance;
}

// The textures' maximum anisotropy; 0 chooses by the renderer.
const ini_parameters::IniParameter<float> textureAnisotropyKey("TEXTURE_ANISOTROPY", 0.0f);

// True for Mesa's software rasterisers.
bool softwareRenderer(const char* renderer)
{
    return renderer
        && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe")
            || std::strstr(renderer, "Software Rasterizer"));
}

// GL strings may be null without a current context or on a broken driver.
const char* glText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

} // namespace

Engine::Engine(DisplayAPI* display, InputAPI* input, const std::string& name)
    : m_display(display)
    , m_input(input)
{
    EngineGlobals& g = globals();
    // The counter moves only for unnamed engines: the first two, with a named one between them,
    // get ENGINE_0 and ENGINE_1.
    if (name.empty())
        m_name = "ENGINE_" + std::to_string(g.nameCounter++);
    else
        m_name = name;
    if (std::find(g.list.begin(), g.list.end(), this) == g.list.end()) {
        g.list.push_back(this);
        g.byName.emplace(m_name, this); // a taken name keeps its engine
    }
}

Engine::~Engine()
{
    EngineGlobals& g = globals();
    m_contextRecord.reset();
    auto listed = std::find(g.list.begin(), g.list.end(), this);
    if (listed != g.list.end())
        g.list.erase(listed);
    // Searched by pointer, not by m_name: if the name was already taken, the entry under it
    // belongs to another engine and must stay. An engine has at most one entry, hence the break.
    for (auto it = g.byName.begin(); it != g.byName.end(); ++it) {
        if (it->second == this) {
            g.byName.erase(it);
            break;
        }
    }
}

void Engine::setInfoText(const char* text, int number)
{
    // The flag keeps a null text apart from an empty one, which m_infoText alone could not.
    m_hasInfoText = text != nullptr;
    m_infoText = text ? text : "";
    m_infoNumber = number;
}

bool Engine::init()
{
    bool ok = initDisplay();
    if (ok)
        ok = initInput();
    if (ok)
        ok = initReserved();
    if (ok)
        ok = initTimer();
    if (ok)
        ok = initGL();
    return ok;
}

bool Engine::initDisplay()
{
    if (m_display)
        return m_display->init();
    logging::error() << "failed (missing display API instance)!";
    return false;
}

bool Engine::initInput()
{
    if (m_input)
        return true;
    logging::error() << "failed (missing input API instance)!";
    return false;
}

bool Engine::initReserved()
{
    return true;
}

bool Engine::initTimer()
{
    EngineGlobals& g = globals();
    // Either outcome below deletes the previous timer, so a pointer got from timer() must not be
    // kept across this call.
    auto* timer = new Win32Timer();
    if (!timer->start()) {
        delete timer;
        delete g.timer;
        g.timer = nullptr;
        logging::error() << "RTDSC timer initialisation failed!";
        return false;
    }
    delete g.timer;
    g.timer = timer;
    return true;
}

bool Engine::initGL()
{
    logging::message(logging::Essential) << "About to initialize GLEW...";
    glewExperimental = GL_FALSE;
    const GLenum result = glewInit();
    if (result != GLEW_OK) {
        logging::error() << "GLExtension initialisation error: "
                         << reinterpret_cast<const char*>(glewGetErrorString(result));
        return false;
    }
    logging::message(logging::Essential) << "GLEW initialized";
    logging::message(logging::Essential) << "OpenGL vendor string: " << glText(GL_VENDOR);
    logging::message(logging::Essential) << "OpenGL renderer string: " << glText(GL_RENDERER);
    logging::message(logging::Essential) << "OpenGL version string: " << glText(GL_VERSION);
    logging::message(logging::Essential) << "OpenGL shader version string: " << glText(GL_SHADING_LANGUAGE_VERSION);
    logging::message(logging::Essential) << "OpenGL extension string: " << glText(GL_EXTENSIONS);
    // Anisotropic filtering takes up to that many trilinear lookups per
    // pixel. A graphics card does them in its texture units; a software
    // rasteriser spends several times the rest of the frame on them, so
    // there, unless TEXTURE_ANISOTROPY says otherwise, textures filter
    // trilinearly only.
    float anisotropy = 0.0f;
    try {
        anisotropy = textureAnisotropyKey.get(INIFile::instance());
    } catch (const std::runtime_error& e) {
        // A value that cannot be read leaves anisotropy at 0, which the test below hands to the
        // renderer's default; start-up goes on.
        logging::error() << "Engine: " << e.what() << "; the renderer decides";
    }
    // Written as a negation so that NaN falls back too. A setting of 4 is kept, while 0, 0.5 and
    // -2 give way to the renderer's default.
    if (!(anisotropy >= 1.0f))
        anisotropy = defaultAnisotropy(glText(GL_RENDERER));
    TextureMap::setMaxAnisotropy(anisotropy);
    return true;
}

float Engine::defaultAnisotropy(const char* renderer)
{
    // A null renderer name matches none of the software ones and gets 8.
    return softwareRenderer(renderer) ? 1.0f : 8.0f;
}

bool Engine::openContextRecord()
{
    const void* key = GLContextRecord::currentContextKey();
    if (!key)
        return false;
    // Opening again in the same context keeps the record already held. For a different key the new
    // record is opened before this engine's share of the old one is let go.
    if (!m_contextRecord || m_contextRecord->key() != key)
        m_contextRecord = GLContextRecord::open(key);
    return true;
}

void Engine::setContextRecord(std::shared_ptr<GLContextRecord> record)
{
    m_contextRecord = std::move(record);
}

GLContextRecord& Engine::drawingRecord() const
{
    // The reference lasts only while something holds the record, so do not keep it across
    // openContextRecord or setContextRecord.
    return m_contextRecord ? *m_contextRecord : GLContextRecord::current();
}

std::size_t Engine::flushDeferredDeletes()
{
    return drawingRecord().deleteQueue()->run();
}

TimerAPI* Engine::timer() { return globals().timer; }
const std::vector<Engine*>& Engine::engines() { return globals().list; }

Engine* Engine::findEngine(const std::string& name)
{
    const auto& byName = globals().byName;
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}
