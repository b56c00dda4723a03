/*
 * Turns mouse events into a position and an icon height for one placement target, as a small state
 * machine. A press opens an update batch on the target and starts positioning, where picked points
 * go through placementPoint to the target. The left release ends the placement or, with height
 * change on, starts the height phase, which lasts until the next press. endPlacement closes the
 * batch and gives up the tool's place in the registry, while deactivate closes a batch that is
 * still open.
 */
#include "terrain/widget/tools/POITool.h"

#include "config/IniParameter.h"
#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPSettings.h"
#include "terrain/widget/tools/PlacementTarget.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/tools/ToolSettings.h"

namespace tools {

const std::string POITool::className = "Repositionieren";

namespace {

const std::string poiDescription = "Position eines POIs ändern";
const ini_parameters::IniParameter<int> poiMinimumHeightKey("POI_TOOL_MIN_HEIGHT", 0);
int g_minimumIconHeight = 0;


const std::vector<HelpLine>& activationLines()
{
    static const std::vector<HelpLine> lines {
        { "Linke Maustaste:",
            "Klicken Sie auf die linke Maustaste und halten Sie diese, um den POI zu positionieren." },
    };
    return lines;
}

const std::vector<HelpLine>& positioningLines()
{
    static const std::vector<HelpLine> lines {
        { "Maus bewegen:",
            "Bewegen Sie die Maus bei gedrückter linker Maustaste, um die Position des POI zu verändern." },
        { "Linke Maustaste:",
            "Lassen Sie die linke Maustaste los, um den POI an der gewünschten Position zu platzieren und "
            "anschließend seine Höhe zu ändern." },
    };
    return lines;
}

const std::vector<HelpLine>& heightLines()
{
    static const std::vector<HelpLine> lines {
        { "Maus bewegen:", "Bewegen Sie die Maus vertikal, um die Höhe der Beschriftung zu verändern." },
        { "Linke Maustaste:", "Drücken Sie die linke Maustaste los, um den Positionierungsmodus zu beenden." },
    };
    return lines;
}

// World points are converted on the default sphere.
const Datum& placementDatum()
{
    static const Datum datum = Datum::sphere(6378137.0);
    return datum;
}

} // namespace

POITool::POITool(tools::PlacementTarget* target, const HeightQuery* heightQuery, bool heightChange)
    : m_target(nullptr)
    , m_heightQuery(heightQuery)
    , m_heightChange(heightChange)
{
    overlayCursor.kind = 8;
    g_minimumIconHeight = poiMinimumHeightKey.get();
    setTarget(target);
}

POITool::~POITool() = default;

int POITool::minimumIconHeight()
{
    return g_minimumIconHeight;
}

void POITool::setTarget(tools::PlacementTarget* object)
{
    m_target = object;
    // Height dragging adds to this stored whole number, so an icon height changed elsewhere is not
    // seen until the next setTarget. A height of 12.7 starts as 12.
    if (object)
        m_iconHeight = int(object->iconHeight());
}

// Needs a target and a height query; handleMouseEvent checks both before a point gets here. The
// object's z and the height from the datum are both dropped in favour of the terrain height.
Vector3d POITool::placementPoint(const Vector3d& world) const
{
    float x = 0, y = 0, z = 0;
    m_target->toObjectCoordinates(float(world.x), float(world.y), float(world.z), x, y, z);
    double latitude = 0, longitude = 0, height = 0;
    placementDatum().cartesianToGeodetic(world, latitude, longitude, height);
    const float terrain = m_heightQuery->getHeight(float(latitude), float(longitude));
    // In the shape files' height unit: metres over SHAPE_ZSCALE (tenths of
    // a metre by default).
    const float scale = shp::settings::zScale();
    // At a scale of 0.1, terrain at 250 metres gives about 2500. A scale of zero or less falls
    // back to 0.1, which avoids a division by zero.
    return Vector3d(x, y, double(terrain) / double(scale > 0.0f ? scale : 0.1f));
}

void POITool::activate()
{
    m_phase = Idle;
    showHelpOverlay(className, activationLines());
    setCursor(overlayCursor, true);
}

void POITool::deactivate()
{
    // Stopped in the middle of a placement: what was moved so far stays and
    // is announced, and the mouse is let go.
    if (m_phase != Idle) {
        m_phase = Idle;
        if (m_target)
            m_target->endUpdate(true);
        if (isActive())
            setInactive();
    }
    removeHelpOverlay(className);
}

const std::string& POITool::name() const
{
    return className;
}

const std::string& POITool::description() const
{
    return poiDescription;
}

void POITool::placeAt(int x, int y, const PickFunction& pick)
{
    bool hit = false;
    const Vector3f picked = pick(x, y, hit);
    // A miss keeps the last position and emits nothing.
    if (!hit)
        return;
    const Vector3d position = placementPoint(Vector3d(picked.x, picked.y, picked.z));
    m_target->setPosition(position.x, position.y, position.z);
    changed.emit(this);
}

void POITool::endPlacement()
{
    // Idle comes first, so that a call into deactivate from here on finds the placement over and
    // does not close the batch a second time.
    m_phase = Idle;
    m_target->endUpdate(true);
    if (isActive())
        setInactive();
    finished.emit(this);
    ToolRegistry& registry = ToolRegistry::instance();
    // Asked after finished, since a listener may have activated another tool, which must stay
    // active.
    if (registry.activeTool == this)
        registry.deactivate();
}

void POITool::handleMouseEvent(
    int type, int button, int x, int y, int, const PickFunction& pick, const ProjectFunction&)
{
    // Without a target or a height query the tool withdraws on its first mouse event.
    if (!m_target || !m_heightQuery) {
        ToolRegistry& registry = ToolRegistry::instance();
        if (registry.activeTool == this)
            registry.deactivate();
        return;
    }
    switch (type) {
    case MouseEvent::Press:
        // Any button starts a placement or ends the height phase; a press while positioning
        // changes nothing, so beginUpdate is not called twice.
        if (m_phase == Idle) {
            m_target->beginUpdate();
            m_phase = Positioning;
            replaceHelpOverlayLines(className, positioningLines());
            placeAt(x, y, pick);
        } else if (m_phase == Height) {
            endPlacement();
        }
        return;
    case MouseEvent::Move:
        if (m_phase == Positioning) {
            placeAt(x, y, pick);
        } else if (m_phase == Height) {
            // Window y grows upward: moving up raises the icon.
            m_iconHeight += 2 * (y - m_lastY);
            // The sum runs on below the minimum while the target keeps its last height. With
            // minimum 0 and height 10, 8 pixels down give -6, which is not applied; 4 pixels up
            // again give 2, which is. The minimum itself is not applied either.
            if (m_iconHeight > g_minimumIconHeight)
                m_target->setIconHeight(m_iconHeight);
            m_lastY = y;
            changed.emit(this);
        }
        return;
    case MouseEvent::Release:
        if (button != MouseEvent::Left || m_phase != Positioning)
            return;
        if (m_heightChange) {
            // The first move is measured from the release point, so the icon does not jump.
            m_lastY = y;
            m_phase = Height;
            setActive();
            replaceHelpOverlayLines(className, heightLines());
        } else {
            endPlacement();
        }
        return;
    default:
        return; // double clicks
    }
}

// The help overlay goes by className and not by this name, so the base class can replace and
// remove it alike for every placing tool.
const std::string& UserPOICreationTool::name() const
{
    return translatedToolText("Benutzer-POI erzeugen");
}

const std::string& UserPOICreationTool::description() const
{
    return translatedToolText("Tool zum Erzeugen von neuen Benutzer-POIs.");
}

const std::string& UserPOIPositionTool::name() const
{
    return translatedToolText("Benutzer-POI verschieben");
}

const std::string& UserPOIPositionTool::description() const
{
    return translatedToolText("Tool zum Verschieben von neuen Benutzer-POIs.");
}

const std::string& UserImagePOICreationTool::name() const
{
    return translatedToolText("Bilder-POI erzeugen");
}

const std::string& UserImagePOICreationTool::description() const
{
    return translatedToolText("Tool zum Erzeugen von neuen Bilder-POIs.");
}

const std::string& UserImagePOIPositionTool::name() const
{
    return translatedToolText("Bilder-POI verschieben");
}

const std::string& UserImagePOIPositionTool::description() const
{
    return translatedToolText("Tool zum Verschieben von neuen Bilder-POIs.");
}

} // namespace tools
