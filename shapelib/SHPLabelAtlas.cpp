/*
 * Packs finished pictures of label texts into a few page textures and draws the missing ones
 * together. beginFrame() opens a frame; acquire() looks a request up by a byte key and, when it is
 * new, reserves a rectangle and queues a job; compose() turns the queued jobs into texels. A new
 * place handed out before compose() therefore points at texels not drawn yet. Two numbers of each
 * page rule its reuse: lastFrame shields it within the current frame, and generation makes keep()
 * turn away places that may be outdated.
 */
#include "shapelib/SHPLabelAtlas.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

namespace shp {

namespace {

constexpr int kAtlasPad = SHPLabelAtlas::kPad;
// Shelves are this many texels high or a multiple of it.
constexpr int kShelfStep = 4;

// Takes the bytes as they lie in memory, so it suits only plain values without padding: stray
// padding bytes would give equal requests different keys.
template <typename T> void appendBytes(std::string& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The bytes are taken out by shifts, red lowest, whatever the machine's byte order: 0x80FF0000
// gives red 0, green 0, blue 255, alpha 128.
void setColour(std::uint32_t c)
{
    glColor4ub(GLubyte(c & 0xFF), GLubyte((c >> 8) & 0xFF), GLubyte((c >> 16) & 0xFF), GLubyte(c >> 24));
}

} // namespace

// A name still 0 was never generated, so an atlas that made no page and composed nothing makes no
// GL call here.
SHPLabelAtlas::~SHPLabelAtlas()
{
    for (const Page& page : m_pages) {
        const GLuint name = page.texture;
        glDeleteTextures(1, &name);
    }
    if (m_framebuffer) {
        const GLuint name = m_framebuffer;
        glDeleteFramebuffers(1, &name);
    }
    if (m_target) {
        const GLuint name = m_target;
        glDeleteTextures(1, &name);
    }
}

// The sign is turned, so a larger step means smaller text: 2 pixels per unit gives -32, 0.5 gives
// 32 and 0.7 gives 16. The clamp holds the result between -64 (four texels per unit) and 384
// (1/4096 texel per unit).
int SHPLabelAtlas::scaleStepFor(double pixelsPerFontUnit)
{
    // The negated comparison catches NaN as well as zero and negative values; these and infinity
    // get step 0, one texel per font unit.
    if (!(pixelsPerFontUnit > 0.0) || !std::isfinite(pixelsPerFontUnit))
        return 0;
    const double step = std::round(-std::log2(pixelsPerFontUnit) * kStepsPerOctave);
    return int(std::clamp(step, -2.0 * kStepsPerOctave, 12.0 * kStepsPerOctave));
}

// Counting starts at 1, so a place whose atlas field is 0 matches no atlas in keep().
std::uint64_t SHPLabelAtlas::nextId()
{
    static std::uint64_t last = 0;
    return ++last;
}

// Has to run before the frame's first keep() or acquire(). A changed alpha reference outdates only
// the places: the entries stay in the map, and acquire() finds them again if the old reference
// comes back.
void SHPLabelAtlas::beginFrame(float alphaReference)
{
    if (alphaReference != m_alphaReference)
        for (Page& page : m_pages)
            ++page.generation; // the entries stand under other keys
    if (!m_jobs.empty()) {
        // A frame that asked for entries and never drew them: the glyph
        // textures they would be drawn from may be gone by now, so the
        // entries are forgotten and made again when asked for.
        std::set<std::tuple<std::size_t, int, int>> pending;
        // A job is matched to its entry by page and lower left texel, which no two entries of a
        // page share. Raising the generation once per job does no harm, as it is only compared for
        // equality.
        for (const Job& job : m_jobs) {
            pending.emplace(job.page, job.x, job.y);
            ++m_pages[job.page].generation;
        }
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const Place& place = it->second.place;
            // Undoes the division made in acquire(). t1 is the bottom edge, so it is the one that
            // holds y.
            const int x = int(std::lround(place.s0 * kPageSize)), y = int(std::lround(place.t1 * kPageSize));
            if (pending.count({ it->second.page, x, y }))
                it = m_entries.erase(it);
            else
                ++it;
        }
        m_jobs.clear();
    }
    ++m_frame;
    m_refused = 0;
    m_alphaReference = alphaReference;
}

// Marking the page as used is what keeps allocate() from emptying it later in this frame, so a
// place from an earlier frame must pass here, or come anew from acquire(), before it is drawn.
bool SHPLabelAtlas::keep(const Place& place)
{
    if (!m_usable || place.atlas != m_id || place.page >= m_pages.size())
        return false;
    Page& page = m_pages[place.page];
    if (page.generation != place.generation || page.texture != place.texture)
        return false;
    page.lastFrame = m_frame;
    return true;
}

// A known key only marks its page as used; a new one gets a rectangle and a job. A request without
// glyphs also returns false, but does not count as refused.
bool SHPLabelAtlas::acquire(const Request& request, Place& place)
{
    if (!m_usable) {
        ++m_refused;
        return false;
    }
    const int copies = std::clamp(request.copyCount, 0, 8);
    // Fixed-size fields come first, then the number of copies, the copies and last the text, so
    // different requests cannot run together into the same bytes.
    m_key.clear();
    appendBytes(m_key, request.font);
    appendBytes(m_key, request.generation);
    appendBytes(m_key, request.scaleStep);
    appendBytes(m_key, request.textColour);
    appendBytes(m_key, request.effectColour);
    appendBytes(m_key, m_alphaReference);
    appendBytes(m_key, copies);
    m_key.append(reinterpret_cast<const char*>(request.copies), sizeof(float) * 2 * std::size_t(copies));
    m_key.append(reinterpret_cast<const char*>(request.text->data()), request.text->size() * sizeof(wchar_t));
    const auto found = m_entries.find(m_key);
    if (found != m_entries.end()) {
        Page& page = m_pages[found->second.page];
        page.lastFrame = m_frame;
        // Found under its key, it stands whatever the page went through.
        found->second.place.generation = page.generation;
        place = found->second.place;
        return true;
    }
    // The extent of all copies of all glyphs, in font units.
    std::size_t glyphCount = 0;
    for (std::size_t r = 0; r < request.runCount; ++r)
        glyphCount += request.runs[r].glyphs;
    if (glyphCount == 0)
        return false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    // The last round, k == copies, has no offset and stands for the text itself, so the box holds
    // it even without effect copies. A copy shifted by 2 widens an extent of 0 to 100 into 0 to
    // 102.
    for (int k = 0; k <= copies; ++k) {
        const float dx = k < copies ? request.copies[k][0] : 0.0f, dy = k < copies ? request.copies[k][1] : 0.0f;
        for (std::size_t g = 0; g < glyphCount; ++g) {
            const float* q = request.glyphs + 8 * g;
            const float x0 = q[0] + dx, y0 = q[1] + dy, x1 = q[2] + dx, y1 = q[3] + dy;
            minX = first ? x0 : std::min(minX, x0);
            minY = first ? y0 : std::min(minY, y0);
            maxX = first ? x1 : std::max(maxX, x1);
            maxY = first ? y1 : std::max(maxY, y1);
            first = false;
        }
    }
    // Whole font units, so that at full scale the text's own glyphs lie on
    // whole texels as they would on the screen.
    minX = std::floor(minX);
    minY = std::floor(minY);
    maxX = std::ceil(maxX);
    maxY = std::ceil(maxY);
    const int step = std::clamp(request.scaleStep, -2 * kStepsPerOctave, 12 * kStepsPerOctave);
    // Step 32 gives scale 0.5: a box 101 units wide then needs 50.5 texels, rounded up to 51, and
    // 53 with the padding.
    const float scale = float(std::exp2(-double(step) / kStepsPerOctave));
    const double innerW = std::ceil(double(maxX - minX) * scale), innerH = std::ceil(double(maxY - minY) * scale);
    // The negated test refuses NaN too. Whatever passes fits an empty page, so allocate() succeeds
    // once it has made or emptied one.
    if (!(innerW >= 1.0 && innerH >= 1.0) || innerW + 2 * kAtlasPad > kPageSize || innerH + 2 * kAtlasPad > kPageSize) {
        ++m_refused;
        return false;
    }
    const int w = int(innerW) + 2 * kAtlasPad, h = int(innerH) + 2 * kAtlasPad;
    std::size_t pageIndex = 0;
    int x = 0, y = 0;
    if (!allocate(w, h, pageIndex, x, y)) {
        ++m_refused;
        return false;
    }
    // Taken only after allocate(), which may add a page and so move the elements of m_pages.
    Page& page = m_pages[pageIndex];
    page.lastFrame = m_frame;
    // emptyPage() finds the entries to erase through this list.
    page.keys.push_back(m_key);
    const float size = float(kPageSize);
    Place out;
    out.texture = page.texture;
    out.s0 = float(x) / size;
    out.s1 = float(x + w) / size;
    // t grows upwards: the entry's bottom row first.
    out.t0 = float(y + h) / size; // top
    out.t1 = float(y) / size; // bottom
    out.anchorX = minX;
    out.anchorY = maxY;
    out.width = w;
    out.height = h;
    out.serial = ++m_serial;
    out.atlas = m_id;
    out.page = std::uint32_t(pageIndex);
    out.generation = page.generation;
    m_entries.emplace(m_key, Entry { out, pageIndex });
    place = out;

    Job job;
    job.page = pageIndex;
    job.x = x;
    job.y = y;
    job.width = w;
    job.height = h;
    // A font point (u, v) lands at (originX + scale * u, originY - scale * v). With x = 100, minX
    // = -3 and scale 0.5, originX is 102.5 and the point at -3 falls on 101, just inside the
    // padding.
    job.originX = float(x + kAtlasPad) - minX * scale;
    job.originY = float(y + kAtlasPad) + maxY * scale;
    job.scale = scale;
    // The job copies the quads and runs, so the request's arrays need not outlive this call. The
    // font textures are only named and must last until compose().
    job.glyphs.assign(request.glyphs, request.glyphs + 8 * glyphCount);
    job.runs.assign(request.runs, request.runs + request.runCount);
    for (int k = 0; k < copies; ++k) {
        job.copies[k][0] = request.copies[k][0];
        job.copies[k][1] = request.copies[k][1];
    }
    job.copyCount = copies;
    job.textColour = request.textColour;
    job.effectColour = request.effectColour;
    m_jobs.push_back(std::move(job));
    return true;
}

// Room on a shelf is given out from left to right and comes back only when the whole page is
// emptied.
bool SHPLabelAtlas::allocateIn(Page& page, int width, int height, int& x, int& y)
{
    // Rounding lets labels of nearly equal height share a shelf: height 21 asks for 24, and an
    // open shelf up to 32 high is accepted.
    const int shelfHeight = (height + kShelfStep - 1) / kShelfStep * kShelfStep;
    // The lowest shelf it fits that wastes at most a third of its height.
    for (Shelf& shelf : page.shelves) {
        if (shelf.height >= height && shelf.height <= shelfHeight + shelfHeight / 3 && shelf.x + width <= kPageSize) {
            x = shelf.x;
            y = shelf.y;
            shelf.x += width;
            return true;
        }
    }
    if (page.top + shelfHeight > kPageSize)
        return false;
    page.shelves.push_back(Shelf { page.top, shelfHeight, width });
    x = 0;
    y = page.top;
    page.top += shelfHeight;
    return true;
}

// The page textures stay until the destructor; only the bookkeeping goes. compose() may call this
// midway, so the jobs are cleared as well.
void SHPLabelAtlas::giveUp()
{
    m_usable = false;
    m_jobs.clear();
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        emptyPage(i);
}

// The old texels stay in the texture, since compose() overwrites the whole rectangle of each new
// entry, padding included. The raised generation makes keep() fail for places given out before.
void SHPLabelAtlas::emptyPage(std::size_t index)
{
    Page& page = m_pages[index];
    ++page.generation;
    for (const std::string& key : page.keys)
        m_entries.erase(key);
    page.keys.clear();
    page.shelves.clear();
    page.top = 0;
}

// Tries the existing pages, then a new page, and empties an old one only when kMaxPages exist, so
// no entry is dropped while the atlas can still grow.
bool SHPLabelAtlas::allocate(int width, int height, std::size_t& index, int& x, int& y)
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (allocateIn(m_pages[i], width, height, x, y)) {
            index = i;
            return true;
        }
    if (m_pages.size() < kMaxPages) {
        GLuint name = 0;
        glGenTextures(1, &name);
        // The caller's texture binding is put back below, so acquire() does not disturb it.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, name);
        // Transparent at first: the gaps between entries are never drawn.
        const std::vector<unsigned char> empty(std::size_t(kPageSize) * kPageSize * 4, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPageSize, kPageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, empty.data());
        // Entries are laid on the screen texel for pixel: each pixel takes
        // its one texel, which a software GL samples at a fraction of the
        // cost of filtering four.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        m_pages.emplace_back();
        m_pages.back().texture = name;
        index = m_pages.size() - 1;
        return allocateIn(m_pages.back(), width, height, x, y);
    }
    // The page unused longest, if none of its entries is in this frame.
    std::size_t oldest = m_pages.size();
    // With m_frame at 7 and pages last used in 7, 4, 6 and 7, the second is taken. A page with
    // waiting jobs was used in this frame, so it is never emptied under them.
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].lastFrame < m_frame
            && (oldest == m_pages.size() || m_pages[i].lastFrame < m_pages[oldest].lastFrame))
            oldest = i;
    if (oldest == m_pages.size())
        return false;
    emptyPage(oldest);
    index = oldest;
    return allocateIn(m_pages[oldest], width, height, x, y);
}

// Jobs are drawn on the render target at the very coordinates they have in their page, read back
// as a band of rows and copied into the page texture.
void SHPLabelAtlas::compose()
{
    if (m_jobs.empty() || !m_usable)
        return;
    // GLEW leaves the pointers of functions the GL lacks at null, and calling one would crash.
    if (!glGenFramebuffers || !glBindFramebuffer || !glFramebufferTexture2D || !glCheckFramebufferStatus) {
        giveUp();
        return;
    }
    if (!m_framebuffer) {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        m_framebuffer = name;
        glGenTextures(1, &name);
        m_target = name;
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPageSize, kPageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    // The attribute stacks do not cover these bindings. With a pixel buffer bound, glReadPixels
    // and glTexSubImage2D would take the m_band pointer for an offset into it.
    GLint drawFramebuffer = 0, readFramebuffer = 0, packBuffer = 0, unpackBuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT
        | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_SCISSOR_BIT | GL_POLYGON_BIT);
    GLint activeTexture = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one texel, with the origin at the bottom left as in the texture.
    glOrtho(0, kPageSize, 0, kPageSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The entries are drawn on a render target of their own and copied into
    // their pages: a texture that is also drawn into costs the software GL
    // a copy of the whole texture in every frame that samples it.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_target, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // No early return: the job list is empty now, so the loop below does nothing and the saved
    // state is still restored at the end.
    if (!complete)
        giveUp();
    glViewport(0, 0, kPageSize, kPageSize);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0, 0, 0, 0);
    // The alpha test of the label pass, on each copy as when drawn one by one.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, m_alphaReference);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Builds premultiplied colours on the cleared target: white at alpha 0.5 leaves colour 0.5 and
    // alpha 0.5, and a second such layer raises both to 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kPageSize);
    // Brings each page's jobs together, so that a page needs one clear and one read-back.
    std::stable_sort(m_jobs.begin(), m_jobs.end(), [](const Job& a, const Job& b) { return a.page < b.page; });
    for (auto from = m_jobs.begin(); from != m_jobs.end();) {
        const auto to = std::find_if(from, m_jobs.end(), [&](const Job& job) { return job.page != from->page; });
        // The rows the page's new entries take, emptied.
        int bandBottom = kPageSize, bandTop = 0;
        for (auto job = from; job != to; ++job) {
            bandBottom = std::min(bandBottom, job->y);
            bandTop = std::max(bandTop, job->y + job->height);
        }
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_SCISSOR_TEST);
        // glClear heeds the scissor, so only the band is wiped. It may still hold what was drawn
        // there for another page or an earlier call.
        glScissor(0, bandBottom, kPageSize, bandTop - bandBottom);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        for (auto job = from; job != to; ++job)
            drawJob(*job);
        m_band.resize(std::size_t(kPageSize) * std::size_t(bandTop - bandBottom) * 4);
        glReadPixels(0, bandBottom, kPageSize, bandTop - bandBottom, GL_RGBA, GL_UNSIGNED_BYTE, m_band.data());
        glBindTexture(GL_TEXTURE_2D, m_pages[from->page].texture);
        for (auto job = from; job != to; ++job) {
            // The band's rows are a full page wide, so the skips pick the job's rectangle out of
            // it; row 0 of the band is bandBottom.
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, job->x);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, job->y - bandBottom);
            glTexSubImage2D(
                GL_TEXTURE_2D, 0, job->x, job->y, job->width, job->height, GL_RGBA, GL_UNSIGNED_BYTE, m_band.data());
        }
        from = to;
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_lastComposed = m_jobs.size();
    m_jobs.clear();
    // Keeps at most 256 rows (2 MiB) between calls; a larger band is freed.
    if (m_band.capacity() > std::size_t(kPageSize) * 256 * 4)
        std::vector<unsigned char>().swap(m_band);
    // Drawing and reading may have had different frame buffers, so each is restored on its own.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
    glActiveTexture(GLenum(activeTexture));
}

// Relies on compose() for blending, alpha test, texturing and the projection.
void SHPLabelAtlas::drawJob(const Job& job)
{
    // The effect's copies of all glyphs before the text, as the font
    // renderer draws them.
    for (int k = 0; k <= job.copyCount; ++k) {
        const bool text = k == job.copyCount;
        setColour(text ? job.textColour : job.effectColour);
        const float dx = text ? 0.0f : job.copies[k][0], dy = text ? 0.0f : job.copies[k][1];
        const float s = job.scale;
        // Runs on across the runs, because their glyphs lie one after another in job.glyphs, and
        // starts anew for each copy.
        std::size_t g = 0;
        for (const Run& run : job.runs) {
            glBindTexture(GL_TEXTURE_2D, run.texture);
            glBegin(GL_QUADS);
            for (std::uint32_t i = 0; i < run.glyphs; ++i, ++g) {
                const float* q = &job.glyphs[8 * g];
                const float x0 = job.originX + s * (q[0] + dx), x1 = job.originX + s * (q[2] + dx);
                // The font's y grows downwards and the page's upwards, so the glyph's top edge y0
                // gets the larger page coordinate.
                const float y0 = job.originY - s * (q[1] + dy), y1 = job.originY - s * (q[3] + dy);
                glTexCoord2f(q[4], q[5]);
                glVertex2f(x0, y0);
                glTexCoord2f(q[6], q[5]);
                glVertex2f(x1, y0);
                glTexCoord2f(q[6], q[7]);
                glVertex2f(x1, y1);
                glTexCoord2f(q[4], q[7]);
                glVertex2f(x0, y1);
            }
            glEnd();
        }
    }
}

} // namespace shp
