// Glyphs drawn per second by the font engine (drawText: glyph lookup, quad
// building, state and colour handling, the shadow's second copy) against
// drawing the same textured quads from prepared arrays with the same
// texture and state, without the font engine. Both draw into the same
// off-screen frame buffer and wait for GL to finish each frame; the closing
// lines print the engine's time as a ratio of its baseline's.
//
// Run under X: xvfb-run -a env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0
// build/bench/bench_FontRendererBench (one rasteriser thread: steadier times).

#include "tests/GLTestSupport.h"

#include "foundation/AbstractText.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLFontResource.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 12;
// The line has 44 characters, spaces and the non-ASCII ones included, so a frame of 12 lines is
// 528 glyphs.
const std::wstring kLine = L"H\u00f6he 2345 m \u00b7 S\u00e4ntis 2502 m \u00b7 Altmann 2436 m";

// One context for the whole run; each font size has its scene.
testsupport::GLTestContext& context()
{
    // Never deleted, so the context still exists when the static scenes, and the engines in them,
    // are destroyed at exit.
    static testsupport::GLTestContext* gl = new testsupport::GLTestContext(640, 400);
    if (!gl->valid())
        throw std::runtime_error(gl->error().toStdString());
    gl->bind();
    return *gl;
}

struct Scene {
    std::unique_ptr<OpenGLFontEngine> engine;
    // The baseline's arrays: the same quads the engine draws for every line.
    std::vector<std::vector<int>> vertices;
    std::vector<std::vector<float>> texCoords;
    // Characters per frame, spaces included; both benchmarks turn it into their items per second.
    int glyphs = 0;
};

// Builds the scene for a font size on first use and keeps it, so the engine run and the baseline
// of one size share one engine and one font texture. The returned reference stays good when other
// sizes are added, since a map does not move its entries.
Scene& scene(int size)
{
    static std::map<int, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene>& s = scenes[size];
    if (s)
        return *s;
    s = std::make_unique<Scene>();
    // Must come before the engine is set up: the callers fetch the scene first, so nothing else
    // has made the context current yet.
    context();
    s->engine = std::make_unique<OpenGLFontEngine>();
    // drawQuads repeats the 0.08 in its shadow offset; change both together.
    s->engine->setUp(96, 96, getFontDirectories(), new FileScannerQT, new OpenGLSingleTextureFontAllocator, 0.08f,
        {}, 255);
    s->engine->selectFont("Liberation Sans", static_cast<unsigned>(size), 1);
    const OpenGLFontResource* resource = s->engine->resource();
    const int lineHeight = s->engine->maxGlyphHeight();
    for (int line = 0; line < kLines; ++line) {
        std::vector<int> v;
        std::vector<float> t;
        int pen = 4;
        // The same line positions as drawWithEngine passes to drawText.
        const int y = 4 + line * lineHeight;
        for (wchar_t c : kLine) {
            const GlyphRecord* r = resource->glyph(static_cast<unsigned>(c));
            // y grows downwards here while r->top counts upwards from the baseline: with y = 4, an
            // ascender of 11 and a top of 9, the quad starts at 4 + 11 - 9 = 6.
            const int x0 = pen + r->left, y0 = y + resource->ascender() - r->top;
            const int x1 = x0 + r->width, y1 = y0 + r->height;
            // Corners run round the quad, as GL_QUADS needs; the texture coordinates below must
            // keep the same order.
            v.insert(v.end(), { x0, y0, x1, y0, x1, y1, x0, y1 });
            t.insert(t.end(), { r->s0, r->t0, r->s1, r->t0, r->s1, r->t1, r->s0, r->t1 });
            pen += r->advance;
        }
        s->glyphs += static_cast<int>(kLine.size());
        s->vertices.push_back(std::move(v));
        s->texCoords.push_back(std::move(t));
    }
    return *s;
}

void frame(testsupport::GLTestContext& gl)
{
    glViewport(0, 0, gl.width(), gl.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with the origin at the top left, so the integer glyph positions fall
    // on whole pixels.
    glOrtho(0, gl.width(), gl.height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.2f, 0.35f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void drawWithEngine(benchmark::State& state, bool shadow)
{
    Scene& s = scene(static_cast<int>(state.range(0)));
    testsupport::GLTestContext& gl = context();
    // Built outside the loop, so that making the text object is not timed.
    const StdWStringText text(kLine);
    const int lineHeight = s.engine->maxGlyphHeight();
    for (auto _ : state) {
        frame(gl);
        s.engine->begin();
        s.engine->setColor(0xFFFFFFFF);
        s.engine->setEffectColor(0xFF000000);
        s.engine->setEffect(shadow ? FontRenderer::DropShadow : FontRenderer::NoEffect);
        for (int line = 0; line < kLines; ++line)
            s.engine->drawText(4, 4 + line * lineHeight, text);
        s.engine->end();
        // Without the wait, an iteration could end with its drawing still queued and be timed too
        // short.
        glFinish();
    }
    // The shadow's copies are not counted: a shadow run reports the same 528 items a frame for
    // twice the quads.
    state.SetItemsProcessed(state.iterations() * s.glyphs);
}

void drawQuads(benchmark::State& state, bool shadow)
{
    Scene& s = scene(static_cast<int>(state.range(0)));
    testsupport::GLTestContext& gl = context();
    const GLuint texture = s.engine->resource()->texture();
    // A font size of 12 gives an offset of 0.96 pixels, 24 gives 1.92.
    const float b = 0.08f * static_cast<float>(s.engine->fontSize());
    for (auto _ : state) {
        frame(gl);
        // State is set and reset inside the timed loop, so the baseline pays for it in every frame
        // too.
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        for (int line = 0; line < kLines; ++line) {
            // The pointer is read as client memory only while no array buffer is bound.
            glVertexPointer(2, GL_INT, 0, s.vertices[static_cast<std::size_t>(line)].data());
            glTexCoordPointer(2, GL_FLOAT, 0, s.texCoords[static_cast<std::size_t>(line)].data());
            // Two ints a vertex: 44 glyphs make 352 ints, hence 176 vertices.
            const GLsizei count = static_cast<GLsizei>(s.vertices[static_cast<std::size_t>(line)].size() / 2);
            if (shadow) {
                glColor4ub(0, 0, 0, 254);
                // Moves the modelview matrix, which frame() left selected; the opposite move below
                // puts the text itself back in place.
                glTranslatef(b, b, 0.0f);
                glDrawArrays(GL_QUADS, 0, count);
                glTranslatef(-b, -b, 0.0f);
            }
            // Needed for each line, since the shadow leaves the current colour black.
            glColor4ub(255, 255, 255, 255);
            glDrawArrays(GL_QUADS, 0, count);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_CULL_FACE);
        glEnable(GL_ALPHA_TEST);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * s.glyphs);
}

// The names in a pair differ only in FontEngine and Baseline; main gives the reporter that tag to
// match them, so rename both together.
void BM_Text_FontEngine(benchmark::State& state) { drawWithEngine(state, false); }
void BM_Text_Baseline(benchmark::State& state) { drawQuads(state, false); }
void BM_Shadow_FontEngine(benchmark::State& state) { drawWithEngine(state, true); }
void BM_Shadow_Baseline(benchmark::State& state) { drawQuads(state, true); }

// The argument is the font size handed to scene(). Wall time is used because rasterising may run
// on threads that the CPU time leaves out.
BENCHMARK(BM_Text_FontEngine)->Arg(12)->Arg(24)->UseRealTime();
BENCHMARK(BM_Text_Baseline)->Arg(12)->Arg(24)->UseRealTime();
BENCHMARK(BM_Shadow_FontEngine)->Arg(12)->Arg(24)->UseRealTime();
BENCHMARK(BM_Shadow_Baseline)->Arg(12)->Arg(24)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The clock has to agree with UseRealTime above.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("FontEngine")));
}
