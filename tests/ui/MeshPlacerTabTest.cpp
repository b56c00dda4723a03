// The model placer's tab in the main window: only where the scene switches
// AVAILABILITY/PLACEABLE_MESHES on, between "Benchmark" and "Properties",
// wired to the view's redraw, fly-to, cursor point and closing.
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/MeshPlacerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/base/tools/ToolRegistry.h"

#include "UiTestSupport.h"

#include <QSplitter>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The 3-D view, its redraws and flights noted: the placer is wired to
// these and to the view's own cursor and closing signals.
class PlacerView : public TerrainEngineWidget {
    Q_OBJECT
public:
    PlacerView()
        : TerrainEngineWidget(nullptr, "MainTerrainEngine")
    {
    }
    int redraws = 0;
    std::vector<GeodCoordd> flights;
    void reportCursor(GeodCoordd position, double height) { Q_EMIT coordinateCursorMove(position, height); }
    void reportClosing() { Q_EMIT closing(); }
    void redraw() override { ++redraws; }
    void flyToCoordinates(const GeodCoordd& coordinates) override { flights.push_back(coordinates); }
};

namespace {

struct PlacerWindow {
    std::unique_ptr<MainWidget> window;
    PlacerView* view = nullptr;

    explicit PlacerWindow(const std::map<std::string, std::string>& keys)
    {
        // The application first: the view is a widget.
        uitest::freshConfiguration(keys);
        view = new PlacerView;
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        window->setupEngine(view, container);
    }
    QStringList labels() const
    {
        QStringList all;
        for (int i = 0; i < window->explorerTabWidget()->count(); ++i)
            all << window->explorerTabWidget()->tabText(i);
        return all;
    }
};

TEST(MeshPlacerTab, OnlyWithTheSwitch)
{
    const struct {
        const char* value;
        QStringList labels;
    } cases[] = {
        { nullptr, { "Orte entdecken", "Orte suchen", "Benchmark", "Properties" } },
        { "0", { "Orte entdecken", "Orte suchen", "Benchmark", "Properties" } },
        { "1", { "Orte entdecken", "Orte suchen", "Benchmark", "Modell Platzierer", "Properties" } },
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> keys;
        if (c.value)
            keys["AVAILABILITY/PLACEABLE_MESHES"] = c.value;
        PlacerWindow w(keys);
        EXPECT_EQ(w.labels(), c.labels) << (c.value ? c.value : "unset");
        EXPECT_EQ(w.window->meshPlacer() != nullptr, c.labels.contains("Modell Platzierer"));
        EXPECT_EQ(tools::ToolRegistry::instance().find("Modell bewegen") != nullptr, w.window->meshPlacer() != nullptr);
    }
    // The window took the placer's tools with it.
    EXPECT_EQ(tools::ToolRegistry::instance().find("Modell bewegen"), nullptr);
}

TEST(MeshPlacerTab, WiredToTheView)
{
    PlacerWindow w(std::map<std::string, std::string> { { "AVAILABILITY/PLACEABLE_MESHES", "1" } });
    MeshPlacerWidget* placer = w.window->meshPlacer();
    ASSERT_NE(placer, nullptr);
    EXPECT_EQ(w.window->explorerTabWidget()->indexOf(placer), 3);

    w.view->reportCursor(GeodCoordd(46.5, 11.25), 1820.0);
    EXPECT_EQ(placer->cursorPosition(), GeodCoordd(46.5, 11.25));
    EXPECT_EQ(placer->cursorHeight(), 1820.0);
    Q_EMIT placer->needsUpdate();
    EXPECT_EQ(w.view->redraws, 1);
    Q_EMIT placer->flyToRequested(GeodCoordd(46.0, 11.0));
    ASSERT_EQ(w.view->flights.size(), 1u);
    EXPECT_EQ(w.view->flights[0], GeodCoordd(46.0, 11.0));
    // Closing empties the placer (nothing listed here) without a redraw.
    w.view->reportClosing();
    EXPECT_EQ(w.view->redraws, 1);
}

} // namespace

#include "MeshPlacerTabTest.moc"
