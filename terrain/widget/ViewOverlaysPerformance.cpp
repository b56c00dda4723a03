// The performance display over the 3-D view: a column of counter names, a
// column of their latest values, a bar graph per counter whose graph flag is
// set, and the timeline of the last frame's timed sections. Which counters
// appear follows their display flags (the benchmark panel switches them);
// the display is brought up to date at the start of every frame, changing
// texts, colours and geometry in place. The four overlays start hidden, as
// the benchmark panel's "Hide all" box starts checked: the panel shows them.
#include "terrain/widget/ViewOverlays.h"

#include "foundation/AbstractText.h"
#include "foundation/PerformanceCounter.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/PerformanceGraphOverlay.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "overlaylib/TimingGraphOverlay.h"

#include <QColor>
#include <QGLWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char* const kNames = "PerformanceCounter_Names";
const char* const kValues = "PerformanceCounter_Values";
const char* const kGraphs = "PerformanceCounter_Graphs";
const char* const kTiming = "PerformanceCounter_Timing";
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kSubRowStart = 0xFF80FF80u;
constexpr int kParent = Overlay::ANCHOR_PARENT;
constexpr int kSize = Overlay::ANCHOR_OPPOSITE;

struct Anchors {
    int left, leftMode, top, topMode, right, rightMode, bottom, bottomMode;
};

// Only a change marks the overlay for a new layout.
void place(Overlay* overlay, const Anchors& a)
{
    const int values[4][2]
        = { { a.left, a.leftMode }, { a.top, a.topMode }, { a.right, a.rightMode }, { a.bottom, a.bottomMode } };
    for (int edge = 0; edge < 4; ++edge) {
        const Overlay::Anchor& current = overlay->anchor(edge);
        if (current.value != values[edge][0] || current.flags != values[edge][1])
            overlay->setAnchor(edge, values[edge][0], values[edge][1]);
    }
}

std::uint32_t packed(const QColor& c)
{
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16)
        | (std::uint32_t(c.alpha()) << 24);
}

TextBlock* addBlock(TextOverlay* overlay, std::uint32_t colour)
{
    TextBlock* block = overlay->addTextBlock(StdStringText(std::string()), "Arial", 10, 4, colour);
    block->setEffect(TextBlock::Shadow);
    return block;
}

void setText(TextBlock* block, const std::string& text)
{
    const StdStringText value(text);
    if (!block->text.equals(value))
        block->setText(value);
}

// Row i of both columns, appended when missing.
void setRow(TextOverlay* names, TextOverlay* values, unsigned i, const std::string& name, const std::string& value,
    std::uint32_t colour, std::uint32_t newColour)
{
    while (names->blockCount() < i + 1)
        addBlock(names, newColour);
    while (values->blockCount() < i + 1)
        addBlock(values, newColour);
    setText(names->textBlock(i), name);
    setText(values->textBlock(i), value);
    names->textBlock(i)->setTextColor(colour);
    values->textBlock(i)->setTextColor(colour);
}

// The overlay of that name and kind under the root, made hidden with the
// anchors when there is none; null when the name is taken by another kind.
template <typename T> T* findOrCreate(Overlay* root, const std::string& name, const Anchors& anchors)
{
    Overlay* existing = root->getOverlay(name);
    if (existing)
        return dynamic_cast<T*>(existing);
    T* overlay = new T(root, name.c_str());
    place(overlay, anchors);
    overlay->setVisible(false);
    return overlay;
}

// The overlay name part of a counter: '/' and '\' become '_'.
std::string overlayName(const std::string& counterName)
{
    std::string name = counterName;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

} // namespace

unsigned ViewOverlays::performanceGraphHeight(int viewHeight, unsigned graphs)
{
    if (graphs == 0)
        return 64;
    const unsigned available = static_cast<unsigned>(viewHeight - 1);
    // Unsigned on purpose: a view too small for the formula wraps around and
    // gets the largest height.
    const unsigned h = (available - 12u * graphs - 104u) / graphs - 2u;
    return std::min(h, 64u);
}

void ViewOverlays::initPerformanceCounters()
{
    Overlay* root = OverlayManager::instance();
    auto* names = findOrCreate<TextOverlay>(root, kNames, { 5, kParent, 16, kParent, 5, kParent, 5, kParent });
    auto* values = findOrCreate<TextOverlay>(root, kValues, { 380, kParent, 16, kParent, 5, kParent, 5, kParent });
    auto* graphs = findOrCreate<Overlay>(root, kGraphs, { 196, kSize, 8, kParent, 5, kParent, 5, kParent });
    if (!names || !values || !graphs)
        return;

    const std::vector<perf::PerformanceCounter*> counters = perf::PerformanceCounter::counters();
    const unsigned n = static_cast<unsigned>(counters.size());
    auto mainColour = [n](const perf::PerformanceCounter* c) {
        return packed(QColor::fromHsv(int(c->index() * 196u / n), 196, 255));
    };

    // The text rows, while a column is shown (the frame that first shows
    // them fills them before they are drawn).
    if (names->isVisible() || values->isVisible()) {
        unsigned row = 0;
        for (const perf::PerformanceCounter* counter : counters) {
            if (!counter->hasFlag(perf::PerformanceCounter::ShowValue))
                continue;
            const int hue = int(counter->index() * 196u / n);
            const std::uint32_t colour = mainColour(counter);
            const std::uint32_t light = packed(QColor::fromHsv(hue, 64, 255));
            perf::PerformanceCounter::SnapshotStream* stream = perf::PerformanceCounter::findStream(counter->name());
            // The stream's one sample view: read it before asking for another.
            const perf::PerformanceCounter* latest = stream ? stream->sample(0) : nullptr;
            const std::string value = latest ? latest->report() + " " + counter->unit() : std::string("not set");
            setRow(names, values, row++, counter->name(), ": " + value, colour, kWhite);
            if (!latest)
                continue;
            for (std::uint32_t j = 0; j < latest->subCounterCount(); ++j) {
                const perf::PerformanceCounter* sub = latest->subCounter(j);
                if (!sub)
                    continue;
                setRow(names, values, row++, " * " + sub->name(), ": " + sub->report() + " " + counter->unit(), light,
                    kSubRowStart);
            }
        }
        for (unsigned i = row; i < names->blockCount(); ++i)
            setText(names->textBlock(i), std::string());
        for (unsigned i = row; i < values->blockCount(); ++i)
            setText(values->textBlock(i), std::string());
    }

    // The graphs and their captions, while their container is shown.
    if (graphs->isVisible()) {
        std::vector<std::pair<PerformanceGraphOverlay*, TextOverlay*>> kept;
        for (perf::PerformanceCounter* counter : counters) {
            const std::string name = overlayName(counter->name());
            const std::string graphName = "PerformanceCounter_Graphs_" + name;
            const std::string labelName = "PerformanceCounter_Labels_" + name;
            auto* graph = dynamic_cast<PerformanceGraphOverlay*>(graphs->getOverlay(graphName));
            auto* label = dynamic_cast<TextOverlay*>(graphs->getOverlay(labelName));
            const bool wanted = counter->hasFlag(perf::PerformanceCounter::ShowGraph);
            const std::uint32_t colour = mainColour(counter) | 0xFF000000u;
            if (!graph) {
                if (!wanted)
                    continue;
                if (graphs->getOverlay(graphName))
                    continue; // the name is taken by another kind
                graph = new PerformanceGraphOverlay(counter, colour, graphs, graphName.c_str());
                graph->invalidate();
            } else if (!wanted) {
                graphs->removeChild(unsigned(graphs->indexOfChild(graph)));
                if (label)
                    graphs->removeChild(unsigned(graphs->indexOfChild(label)));
                continue;
            }
            if (!label) {
                if (graphs->getOverlay(labelName))
                    continue;
                label = new TextOverlay(graphs, labelName.c_str());
            }
            if (label->blockCount() == 0)
                addBlock(label, kWhite);
            setText(label->textBlock(0), counter->name());
            if (graph->color != colour)
                graph->color = colour;
            graph->markDirty();
            kept.emplace_back(graph, label);
        }
        if (!kept.empty()) {
            const unsigned h = performanceGraphHeight(m_view.height(), unsigned(kept.size()));
            for (unsigned k = 0; k < kept.size(); ++k) {
                const int y = int(k * (h + 14));
                place(kept[k].first, { 256, kSize, y, kParent, 5, kParent, int(h), kSize });
                place(kept[k].second, { 256, kSize, y + int(h), kParent, 5, kParent, 12, kSize });
            }
        }
    }

    // The timeline of the last frame.
    if (!root->getOverlay(kTiming)) {
        auto* timing = new TimingGraphOverlay(nullptr, root, kTiming);
        place(timing, { 5, kParent, 96, kSize, 5, kParent, 5, kParent });
        timing->setVisible(false);
    }
}
