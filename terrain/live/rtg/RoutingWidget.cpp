/*
 * Lets the user choose a start and a destination, and shows the route between them as highlighted
 * lifts, a lift table, a height profile and a flight animation. The request delivers a routing
 * table, refillStartList fills the start list, startLocationChanged the end list, and
 * endLocationChanged builds m_currentRoute and hands it to the displays. That route points into
 * the request's table, so releaseRoute must run before the table is replaced. Lift records may
 * arrive later than the route; shapeDataArrived then completes the length, profile and table row.
 * The animation and the profile's marker drive each other.
 */
#include "terrain/live/rtg/RoutingWidget.h"

#include "terrain/live/rtg/RouteExport.h"
#include <QPainter>

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/live/rtg/HourTranslator.h"
#include "terrain/live/rtg/RouteInformationWidget.h"
#include "terrain/live/rtg/RoutingLiftWatchingAnimation.h"
#include "terrain/live/rtg/RoutingTableRequest.h"
#include "terrain/live/rtg/RtgKeys.h"
#include "terrain/live/rtg/TransitUpdater.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMObjectDataPort.h"
#include "terrain/live/zvm/ZvmKeys.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/search/tracker/SimpleDomainTranslator.h"
#include "terrain/widget/ShapeHighlightSet.h"
#include "terrain/widget/ShapeTableWidget.h"

#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace rtg {

namespace {

// The values index both the table's columns and m_liftTitles, so the titles in retranslate must
// keep this order.
enum Column { NumberColumn = 0, NameColumn = 1, TypeColumn = 2, RegionColumn = 3, ColumnCount = 4 };

// The context must equal the one in the QT_TRANSLATE_NOOP marks below, or tr_ finds no translation
// and returns the German source text.
const char* const kContext = "rtg::RoutingWidget";

QString tr_(const char* text, const char* disambiguation = nullptr)
{
    return QCoreApplication::translate(kContext, text, disambiguation);
}

void setCell(QTableWidget* table, int row, int column, const QString& text)
{
    // An existing item is rewritten, not replaced, so the shape id kept in its user data survives
    // a new text.
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
}

// An id of the layer tree's tables of contents, or none.
bool validShapeId(std::int32_t id)
{
    return id > 0;
}

} // namespace

// Builds the panel in dependency order. The first startLocationChanged already uses the animation,
// the highlight, the information panel and the buttons, so these exist before it.
// followRoutingTable connects the request's signals before retranslate sends the first request.
RoutingWidget::RoutingWidget(QWidget* parent, shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights)
    : QWidget(parent)
    , TranslatableWidget(this)
    , m_shapeWidget(shapeWidget)
    , m_flights(std::make_unique<FlightHelpFunctions>(flights))
    , m_heights(std::make_unique<SimpleDomainTranslator<float>>(std::string()))
    , m_hours(std::make_unique<HourTranslator>(std::string()))
{
    // The pointer is guarded because the layer tree may be destroyed before this panel; listView
    // then returns null, and its users here test for that.
    m_listViewAlive = shapeWidget ? shapeWidget->listView() : nullptr;
    m_heights->setValueFormat(tr_("%1 m"));
    m_heights->setStep(500.0f);
    // Times are in hours, so a sixth is a grid step of ten minutes.
    m_hours->setStep(1.0f / 6.0f);

    // The request reads the route speeds for every route from now on.
    m_request = new RoutingTableRequest(listView(), this);
    createHighlight();
    m_animation = std::make_unique<RoutingLiftWatchingAnimation>(shapeWidget, flights);

    createLocationLists();
    m_information = new RouteInformationWidget(this);
    m_information->setObjectName(QStringLiteral("routeInformation"));
    createLiftTable();
    createHeightProfile();
    createButtons();
    layOut();

    startLocationChanged(m_startList->currentIndex());
    followRoutingTable();
    retranslate();
    updateAnimationButtonStates();
    // After the first filling of the lists: the user's choices from now on.
    connectControls();
}

void RoutingWidget::createHighlight()
{
    // A colour text that Qt cannot read falls back to the key's default. The channels are then
    // scaled from 0..255 to 0..1; 51 becomes 0.2.
    QColor colour(QString::fromStdString(keys::zvmLiftHighlightColor.get()));
    if (!colour.isValid())
        colour = QColor(QString::fromStdString(keys::zvmLiftHighlightColor.defaultValue()));
    m_highlight = std::make_unique<ShapeHighlightSet>(listView());
    m_highlight->setColor(shp::RGBA(
        float(colour.red()) / 255.0f, float(colour.green()) / 255.0f, float(colour.blue()) / 255.0f, 1.0f));
    // The route's lifts may be lines of the layers as well as entries of the
    // tables of contents.
    m_highlight->setObjectLookup([this](unsigned shapeId) { return findObject(shapeId, true); });
}

void RoutingWidget::createLocationLists()
{
    m_startLabel = new QLabel(this);
    m_endLabel = new QLabel(this);
    m_startList = new QComboBox(this);
    m_startList->setObjectName(QStringLiteral("startList"));
    m_endList = new QComboBox(this);
    m_endList->setObjectName(QStringLiteral("endList"));
    for (QComboBox* list : { m_startList, m_endList }) {
        list->setMinimumContentsLength(25);
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Editable only to show the placeholder: nothing typed becomes an
        // item, and the text cannot be changed.
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
        if (QLineEdit* edit = list->lineEdit())
            edit->setReadOnly(true);
        setLocationPlaceholder(list);
    }
}

void RoutingWidget::createLiftTable()
{
    // NameColumn is also the column in which fillLiftTable stores the shape id as user data;
    // change the two together.
    m_liftTable = new ShapeTableWidget(this, m_shapeWidget, m_flights ? m_flights->controller() : nullptr, NameColumn);
    m_liftTable->setObjectName(QStringLiteral("routeLiftTable"));
    m_liftTable->setObjectLookup([this](unsigned shapeId) { return findObject(shapeId, true); });
    QTableWidget* table = m_liftTable->table();
    table->setObjectName(QStringLiteral("routeLifts"));
    table->setColumnCount(ColumnCount);
    table->setColumnHidden(RegionColumn, true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    m_liftTable->hide();
}

void RoutingWidget::createHeightProfile()
{
    m_profile = new AbstractProfileWidget(this);
    m_profile->setObjectName(QStringLiteral("routeProfile"));
    m_profile->setFixedHeight(200);
    m_profile->setColor(Qt::black, AbstractProfileWidget::HorizontalGridColor);
    m_profile->setColor(Qt::black, AbstractProfileWidget::VerticalGridColor);
    m_profile->setColor(Qt::red, AbstractProfileWidget::MarkerColor);
    m_profile->setColor(Qt::blue, AbstractProfileWidget::CurveColor);
    m_profile->setOpacity(0.4f, AbstractProfileWidget::GridOpacity);
    m_profile->setOpacity(0.0f, AbstractProfileWidget::AreaOpacity);
    m_profile->setOpacity(0.8f, AbstractProfileWidget::MarkerOpacity);
    m_profile->setOpacity(0.9f, AbstractProfileWidget::LabelOpacity);
    // The profile gets plain pointers while this widget keeps the translators. buildHeightProfile
    // widens these same objects, which is how the axes take on a new route's ranges.
    m_profile->setTranslators(m_heights.get(), m_hours.get());
    m_profile->hide();
}

void RoutingWidget::createButtons()
{
    m_play = new QImageButton(this, "playButton");
    m_pause = new QImageButton(this, "pauseButton");
    m_stop = new QImageButton(this, "stopButton");
    m_play->loadImagesFromIni(std::string("ZVM/BUTTON_PLAY"));
    m_stop->loadImagesFromIni(std::string("ZVM/BUTTON_STOP"));
    m_pause->loadImagesFromIni(std::string("ZVM/BUTTON_PAUSE"));
    m_pdf = new QPushButton(this);
    m_pdf->setObjectName(QStringLiteral("pdfButton"));
    m_gpx = new QPushButton(this);
    m_gpx->setObjectName(QStringLiteral("gpxButton"));

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("routingStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
}

void RoutingWidget::layOut()
{
    auto* lists = new QGridLayout;
    lists->addWidget(m_startLabel, 0, 0);
    lists->addWidget(m_startList, 0, 1);
    lists->addWidget(m_endLabel, 1, 0);
    lists->addWidget(m_endList, 1, 1);
    lists->setColumnStretch(1, 1);
    auto* player = new QHBoxLayout;
    player->addStretch();
    player->addWidget(m_play);
    player->addWidget(m_pause);
    player->addWidget(m_stop);
    player->addStretch();
    auto* exports = new QHBoxLayout;
    exports->addStretch();
    exports->addWidget(m_pdf);
    exports->addWidget(m_gpx);
    exports->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addWidget(m_status);
    layout->addSpacing(10);
    layout->addSpacing(10);
    layout->addWidget(m_information);
    layout->addWidget(m_liftTable);
    layout->addSpacing(20);
    layout->addWidget(m_profile);
    layout->addSpacing(10);
    layout->addLayout(player);
    layout->addStretch();
    layout->addLayout(exports);
}

void RoutingWidget::followRoutingTable()
{
    connect(m_request, &RoutingTableRequest::routingTableAboutToChange, this, &RoutingWidget::releaseRoute);
    connect(m_request, &RoutingTableRequest::routingTableChanged, this, &RoutingWidget::refillStartList);
    connect(m_request, &RoutingTableRequest::routingTableFailed, this, &RoutingWidget::routingTableFailed);
    // Comes after the connections, so nothing the request announces from here on is missed.
    m_request->setupTransitIdMapping();
    // The list view announces a shape's record through its own (non-Qt)
    // signal; the destructor leaves it.
    if (shp::SHPListView* view = listView())
        view->shapeDataLoaded.connect(this, &RoutingWidget::shapeDataArrived);
}

void RoutingWidget::connectControls()
{
    // A combo box reports a changed index, not a click. Choosing the entry that is already current
    // therefore runs nothing, while a change made by code does run these slots unless its signals
    // are blocked.
    connect(
        m_startList, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RoutingWidget::startLocationChanged);
    connect(m_endList, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RoutingWidget::endLocationChanged);
    connect(m_pdf, &QPushButton::clicked, this, &RoutingWidget::createOverviewPdf);
    connect(m_gpx, &QPushButton::clicked, this, &RoutingWidget::exportToGPX);

    LiftWatchingAnimation* animation = m_animation.get();
    connect(m_play, &QImageButton::clicked, animation, &LiftWatchingAnimation::start);
    connect(m_stop, &QImageButton::clicked, animation, &LiftWatchingAnimation::stop);
    connect(m_pause, &QImageButton::clicked, animation, &LiftWatchingAnimation::pause);
    // Animation and profile are tied both ways: the running time moves the marker, and a marker
    // moved by the user sets the time. updateHeightProfileMarker blocks the way back, so the two
    // do not answer each other.
    connect(animation, &LiftWatchingAnimation::animationTimeChanged, this, &RoutingWidget::updateHeightProfileMarker);
    connect(animation, &LiftWatchingAnimation::nextFlyToTriggered, this, &RoutingWidget::updateSelectedLift);
    connect(animation, &LiftWatchingAnimation::runningStateChanged, this, &RoutingWidget::updateAnimationButtonStates);
    connect(
        m_profile, &AbstractProfileWidget::markerPositionChanged, animation, &LiftWatchingAnimation::setCurrentTime);

    connect(m_liftTable->table(), &QTableWidget::cellDoubleClicked, this, &RoutingWidget::setCurrentTransit);
    connect(m_liftTable, &ShapeTableWidget::currentShapeChanged, this, &RoutingWidget::setCurrentAnimationTransit);
}

RoutingWidget::~RoutingWidget()
{
    if (shp::SHPListView* view = listView())
        view->shapeDataLoaded.disconnect(this, &RoutingWidget::shapeDataArrived);
    // The animation's icon leaves its layer, and the route's objects their
    // colour, while the layers still exist.
    m_animation.reset();
    m_highlight.reset();
}

shp::SHPListView* RoutingWidget::listView() const
{
    // Yields null once the tree is gone, so fetch it anew for each use and do not keep the result.
    return qobject_cast<shp::SHPListView*>(m_listViewAlive.data());
}

shp::SHPObject* RoutingWidget::findObject(unsigned shapeId, bool request) const
{
    shp::SHPListView* view = listView();
    // Shape ids are signed 32-bit values in the routing table and unsigned here. Zero means no
    // object, and an id above 2147483647 could not be a valid CODE, so neither reaches the layer
    // tree.
    if (!view || shapeId == 0 || shapeId > unsigned(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    return zvm::findLiftObject(view, shapeId, request);
}

RoutingTable* RoutingWidget::routingTable() const
{
    return m_request->table();
}

// Sets the texts of the current language and sends a new table request, because the request's
// address carries the language code and names come with the answer. The displayed route remains
// until that answer has been parsed. It is run by the constructor as well, which makes it the
// sender of the first request.
void RoutingWidget::retranslate()
{
    const char* const liftTitles[] = { QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Nummer"),
        QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Name"), QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Typ"),
        QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Skigebiet") };
    QStringList headers;
    for (int i = 0; i < ColumnCount; ++i) {
        // The titles are kept as members because createOverviewPdf passes them on; the exported
        // headings thus match those on screen.
        m_liftTitles[i] = tr_(liftTitles[i]);
        headers << m_liftTitles[i];
    }
    m_liftTable->table()->setHorizontalHeaderLabels(headers);
    m_liftTable->table()->resizeColumnsToContents();

    const char* const routeTitles[] = { QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Routenname"),
        QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Geschätzte Dauer"),
        QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Distanz (km)"),
        QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Anzahl Aufstiegsanlagen"),
        QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Höhendifferenz (km)") };
    for (int i = 0; i < 5; ++i)
        m_routeTitles[i] = tr_(routeTitles[i]);
    m_information->setTitles(m_routeTitles);

    // Without an address (a scene without the planner) nothing is asked.
    // What was said of the request before goes with the new one.
    if (!RoutingTableRequest::requestUrl().isEmpty()) {
        m_status->clear();
        m_status->hide();
        m_request->requestRoutingTable();
    }

    const std::pair<QImageButton*, const char*> buttons[] = { { m_play, QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Start") },
        { m_stop, QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Stop") },
        { m_pause, QT_TRANSLATE_NOOP("rtg::RoutingWidget", "Pause") } };
    for (const auto& [button, text] : buttons) {
        button->setToolTip(tr_(text));
        // A scene without the buttons' pictures gets buttons with words.
        if (button->stateImage(0).isNull())
            button->setButtonText(tr_(text));
    }
    m_pdf->setText(tr_("PDF erzeugen"));
    m_gpx->setText(tr_("GPX erzeugen"));
    m_startLabel->setText(tr_("Start:"));
    m_endLabel->setText(tr_("Ziel:"));

    m_heights->setLabel(tr_("Höhe").toStdString());
    m_hours->setLabel(tr_("Dauer").toStdString());
    m_profile->setToolTip(tr_("Klicken Sie in das Höhenprofil, um die Animation an diese Stelle zu setzen",
        "Routing heighprofile tooltip"));
    m_profile->update();

    // A list with a selection is left alone: the placeholder is written into the edit field and
    // would cover the chosen name.
    for (QComboBox* list : { m_startList, m_endList })
        if (list->currentIndex() < 0)
            setLocationPlaceholder(list);
}

void RoutingWidget::setLocationPlaceholder(QComboBox* list)
{
    // Changes just the text in the edit field, not the current index. It has to be set again after
    // the index goes to -1, since that clears the field.
    list->setEditText(tr_("Ortschaft wählen"));
}

// Looks the locality up by id because names and positions can differ between two tables. When the
// id is not found, the list's selection stays as it is. Setting a new index sends the list's
// change signal, on which refillStartList relies.
void RoutingWidget::selectLocationById(QComboBox* list, int id)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toInt() == id) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

// Gives an empty route as long as the table or one of the two choices is missing. A filled route
// holds pointers to the table's transits and must not outlive the table.
Route RoutingWidget::selectedRoute() const
{
    const RoutingTable* table = routingTable();
    if (!table || m_startList->currentIndex() < 0 || m_endList->currentIndex() < 0)
        return Route();
    return table->route(m_startList->currentData().toInt(), m_endList->currentData().toInt());
}

// Drops the panel's and the animation's hold on the table's transits. It runs for
// routingTableAboutToChange, while the old table still exists, and at each change of the start.
void RoutingWidget::releaseRoute()
{
    m_currentRoute = Route();
    m_animation->setRoute(m_currentRoute);
}

// Fills the start list from the new table and chooses the former start and destination again by
// id. With start 5 and end 9 chosen, a is 5 and b is 9: selecting 5 refills the end list through
// startLocationChanged, and selecting 9 there runs endLocationChanged, which builds the route from
// the new table. The ids must be read before clear, which empties both lists.
void RoutingWidget::refillStartList()
{
    const RoutingTable* table = routingTable();
    if (!table)
        return;
    m_status->clear();
    m_status->hide();
    const int i = m_startList->currentIndex();
    const int j = m_endList->currentIndex();
    const int a = i >= 0 ? m_startList->itemData(i).toInt() : 0;
    const int b = j >= 0 ? m_endList->itemData(j).toInt() : 0;

    // Not blocked: every change of the current start runs
    // startLocationChanged, the last one for the start chosen again.
    m_startList->clear();
    for (const auto& [id, name] : table->startLocations())
        m_startList->addItem(QString::fromStdWString(name), int(id));
    m_startList->model()->sort(0, Qt::AscendingOrder);
    if (i < 0) {
        // Qt makes the first item added to an empty combo box current. With no earlier choice this
        // is undone, so that the user still starts from the placeholder.
        m_startList->setCurrentIndex(-1);
        setLocationPlaceholder(m_startList);
    } else {
        selectLocationById(m_startList, a);
    }
    // The end list was refilled without a selection. If b is no longer among its entries, it stays
    // that way and no route is shown.
    if (j >= 0)
        selectLocationById(m_endList, b);
}

void RoutingWidget::routingTableFailed()
{
    // The table in use stays, and with it the route shown: the user reads
    // why nothing newer came.
    m_status->setText(m_request->failureText());
    m_status->show();
}

void RoutingWidget::showNoRouteYet()
{
    // Until a destination is chosen there is no route: nothing of the
    // previous one stays to be read, replayed or exported.
    m_information->setRoute(nullptr);
    m_liftTable->table()->clearContents();
    m_liftTable->table()->setRowCount(0);
    m_liftTable->hide();
    m_profile->hide();
    m_pdf->setEnabled(false);
    m_gpx->setEnabled(false);
    m_play->setEnabled(false);
}

// Ends the previous route and offers the destinations reachable from the start at index; -1 leaves
// the end list empty. The end list's signals are blocked throughout, because filling it changes
// its index and would otherwise run endLocationChanged for a destination nobody chose.
void RoutingWidget::startLocationChanged(int index)
{
    const QSignalBlocker blocker(m_endList);
    releaseRoute();
    showNoRouteYet();
    // Only a highlight that is on is taken away: another panel's colours
    // on the same objects stay.
    const bool wasHighlighted = m_highlight->isActive();
    m_highlight->setActive(false);
    if (const RoutingTable* table = routingTable()) {
        m_endList->clear();
        if (index >= 0 && index < m_startList->count()) {
            for (const Locality& end : table->endLocations(m_startList->itemData(index).toInt()))
                m_endList->addItem(QString::fromStdWString(end.name), int(end.id));
        }
        m_endList->setCurrentIndex(-1);
        m_endList->model()->sort(0, Qt::AscendingOrder);
        // Leaves the list without a selection after sorting, so the user's first choice is a
        // change of index and sends the signal.
        m_endList->setCurrentIndex(-1);
    }
    setLocationPlaceholder(m_endList);
    if (wasHighlighted)
        m_flights->requestRedraw();
}

// Builds the route between the chosen localities and passes it to every display. An index of -1, a
// missing table or a missing start returns early and changes nothing. The order matters: lengths
// are completed first, since the animation, the information and the profile read the route after
// that, and the button states come after the animation has its route.
void RoutingWidget::endLocationChanged(int index)
{
    if (!routingTable() || index < 0 || m_startList->currentIndex() < 0)
        return;
    // The highlight goes off before its set of ids is exchanged, and on again with the new set.
    m_highlight->setActive(false);

    m_currentRoute = selectedRoute();
    // Lifts without a length whose lines were not loaded when the table
    // was read (layers come after the first answer) take it now.
    TransitLengthUpdater lengths(listView());
    for (Transit* transit : m_currentRoute.transits)
        if (transit)
            lengths.update(*transit);
    m_animation->setRoute(m_currentRoute);
    m_information->setRoute(&m_currentRoute);

    std::set<unsigned> ids;
    // Ids of zero or below stand for lifts without an object in the layer tree. Cast to unsigned,
    // a negative one would turn into a huge id.
    for (const std::int32_t id : m_currentRoute.highlightShapeIds())
        if (validShapeId(id))
            ids.insert(unsigned(id));
    m_highlight->setShapeIds(ids);
    m_highlight->setActive(true);
    m_highlight->switchItemsOn();

    fillLiftTable();
    buildHeightProfile(m_currentRoute);
    // An unnamed route, such as the empty one selectedRoute can return, has nothing to export.
    const bool route = m_currentRoute.isNamed();
    m_pdf->setEnabled(route);
    m_gpx->setEnabled(route);
    updateAnimationButtonStates();
    m_flights->requestRedraw();
}

// Writes one row per transit, with transit i in row i. Each cell first gets the routing table's
// own text; where the layer's record is loaded, its non-empty name, region and type replace that.
// A lift whose record is not there yet keeps the first texts until shapeDataArrived brings the
// rest.
void RoutingWidget::fillLiftTable()
{
    // A call that comes while rows are being written returns at once, so the rows are not cleared
    // under the running loop.
    if (m_filling)
        return;
    m_filling = true;
    QTableWidget* table = m_liftTable->table();
    {
        // Rows that come and go set no animation going.
        const QSignalBlocker blocker(table);
        m_liftTable->show();
        table->clearContents();
        table->setRowCount(int(m_currentRoute.size()));
        shp::SHPListView* view = listView();
        for (std::size_t i = 0; i < m_currentRoute.size(); ++i) {
            const Transit& transit = *m_currentRoute.transits[i];
            const int row = int(i);
            const std::int32_t code = transit.identifier.CODE;
            setCell(table, row, NumberColumn, QString::number(transit.identifier.CODICE));
            setCell(table, row, NameColumn, QString::fromStdWString(transit.name));
            setCell(table, row, TypeColumn, QString::fromStdWString(transit.type.name));
            setCell(table, row, RegionColumn, QString::fromStdWString(transit.skiZoneName));
            // The row's shape id, with 0 for a lift that has no object. It has to be stored before
            // updateLiftRow, which finds the row by its shape.
            table->item(row, NameColumn)->setData(Qt::UserRole, validShapeId(code) ? uint(code) : 0u);
            shp::SHPObject* object = validShapeId(code) ? findObject(unsigned(code), true) : nullptr;
            const shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
            if (!port)
                continue;
            if (view)
                view->selectObject(object);
            switchOnRegionGroups(*port);
            const std::wstring name = port->getName();
            if (!name.empty())
                setCell(table, row, NameColumn, QString::fromStdWString(name));
            if (const std::unique_ptr<zvm::ZVMObjectDataPort> lift = zvm::createObjectDataPort(port)) {
                const std::wstring region = lift->getSkiingRegion();
                if (!region.empty())
                    setCell(table, row, RegionColumn, QString::fromStdWString(region));
            }
            updateLiftRow(unsigned(code));
        }
        table->resizeColumnsToContents();
    }
    m_filling = false;
}

// Replaces the type and region of one lift's row with the texts of its record. A shape without a
// record or without a row is ignored, so shapeDataArrived can call this for any shape. Empty texts
// leave the cell as it was.
void RoutingWidget::updateLiftRow(unsigned shapeId)
{
    shp::SHPObject* object = findObject(shapeId, true);
    const shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    const int row = port ? m_liftTable->rowOfShape(shapeId) : -1;
    if (row < 0)
        return;
    const std::unique_ptr<zvm::ZVMObjectDataPort> lift = zvm::createObjectDataPort(port);
    if (!lift)
        return;
    QTableWidget* table = m_liftTable->table();
    const QSignalBlocker blocker(table);
    const std::wstring type = lift->getLiftType();
    if (!type.empty())
        setCell(table, row, TypeColumn, QString::fromStdWString(type));
    const std::wstring region = lift->getSkiingRegion();
    if (!region.empty())
        setCell(table, row, RegionColumn, QString::fromStdWString(region));
}

// Switches on the configured check groups of the region a lift belongs to. The region is the first
// base + 1 group names of the object. With base 1 and the groups Nord, Tal, Lifte the prefix is
// "Nord/Tal/", and a configured group Pisten is looked up as "Nord/Tal/Pisten".
void RoutingWidget::switchOnRegionGroups(const shp::SHPObjectDataPort& port)
{
    shp::SHPListView* view = listView();
    if (!view)
        return;
    const std::vector<std::string> groups = INIFile::instance().getList(keys::rtgSkiingRegionCheckGroup.key());
    if (groups.empty())
        return;
    unsigned base = 0;
    try {
        base = keys::rtgSkiingRegionBaseGroup.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Normal) << keys::rtgSkiingRegionBaseGroup.key() << ": " << e.what() << "; 0 is used";
    }
    // The region: the object's leading groups, cut or filled up with empty
    // names (a depth beyond any tree's names nothing).
    std::vector<std::wstring> region = port.getGroups();
    // The base is widened before 1 is added, and the depth is capped at 64 so that a huge setting
    // does not allocate a huge list. Missing levels become empty names: base 3 with Nord and Tal
    // gives "Nord/Tal///".
    region.resize(std::min<std::size_t>(std::size_t(base) + 1, 64));
    QString prefix;
    for (const std::wstring& name : region)
        prefix += QString::fromStdWString(name) + QLatin1Char('/');
    bool changed = false;
    for (const std::string& group : groups) {
        auto* item = dynamic_cast<shp::SHPListItem*>(shp::findListItem(view, prefix + QString::fromStdString(group)));
        // Entries that are not check items or are already on are left alone, and the tree is
        // updated just when something changed.
        if (item && item->isCheckItem() && !item->isOn()) {
            item->setOn(true);
            changed = true;
        }
    }
    if (changed)
        view->triggerUpdate();
}

void RoutingWidget::buildHeightProfile(const Route& route)
{
    m_heights->reset();
    m_hours->reset();
    // Puts the route's start on the time axis; the loop widens it by end times alone.
    m_hours->widen(0.0f);
    std::vector<AbstractProfileWidget::Sample> samples;
    const DirectionResolver directions(listView(), m_flights->getDatum());
    float t = 0.0f;
    for (std::size_t i = 0; i < route.size(); ++i) {
        float h0 = 0.0f, h1 = 0.0f;
        const std::int32_t code = route.transits[i]->identifier.CODE;
        const shp::SHPObject* object = validShapeId(code) ? findObject(unsigned(code), true) : nullptr;
        const shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
        const shp::SHPObjectGeometryPort* geometry = port ? port->getGeometryPort() : nullptr;
        if (geometry && geometry->getNumPoints() > 0) {
            Vector3f first, last;
            geometry->getPoint(first, 0);
            geometry->getPoint(last, geometry->getNumPoints() - 1);
            h0 = first.z;
            h1 = last.z;
            // The line's points run in the direction it was drawn. When the route travels it the
            // other way, its last point is where the transit begins, so the heights change places.
            if (!directions.isForward(route, i))
                std::swap(h0, h1);
        }
        const float d = route.transitDuration(i);
        samples.emplace_back(t, h0);
        samples.emplace_back(t + d, h1);
        t += d;
        m_heights->widen(h0);
        m_heights->widen(h1);
        m_hours->widen(t);
    }
    m_profile->setSamples(std::move(samples));
    m_profile->show();
    m_profile->update();
}

// Takes in a shape whose record has just been loaded; it is called for shapes outside the route
// too. The transit's length is completed first, so that the information and the profile are
// rebuilt with it.
void RoutingWidget::shapeDataArrived(unsigned shapeId)
{
    if (shapeId > unsigned(std::numeric_limits<std::int32_t>::max()))
        return;
    const std::int32_t id = std::int32_t(shapeId);
    if (const RoutingTable* table = routingTable()) {
        if (Transit* transit = table->findTransit(id, RoutingTable::CODE)) {
            const float before = transit->length;
            TransitLengthUpdater(listView()).update(*transit);
            // The information is set again just when the length really changed and the lift is
            // part of the route shown.
            if (transit->length != before && m_currentRoute.isNamed() && m_currentRoute.liftShapeIds().count(id))
                m_information->setRoute(&m_currentRoute);
        }
    }
    // Rebuilt even when the length is unchanged, because the end heights come from the geometry,
    // which may have been missing until now.
    if (m_currentRoute.isNamed() && m_currentRoute.liftShapeIds().count(id))
        buildHeightProfile(m_currentRoute);
    // The table shows the current route; after a new start it keeps the old
    // one, which is not filled again.
    if (m_currentRoute.isNamed() && m_liftTable->rowOfShape(shapeId) >= 0)
        fillLiftTable();
    updateLiftRow(shapeId);
}

void RoutingWidget::updateHeightProfileMarker(float time)
{
    // The marker's signal sets the animation's time. Blocked here, a position that came from the
    // animation is not sent back to it.
    const QSignalBlocker blocker(m_profile);
    m_profile->setMarker(time, QString());
}

void RoutingWidget::updateSelectedLift(uint row)
{
    // The number is used directly as the table row, which fits because fillLiftTable keeps the
    // route's order. One beyond the table is ignored.
    if (row < uint(m_liftTable->table()->rowCount()))
        m_liftTable->selectRow(int(row), true);
}

// Play needs a named route and an animation that is paused or stopped; stop and pause need one
// that is running or paused. It must be called after m_currentRoute or the animation's state has
// changed.
void RoutingWidget::updateAnimationButtonStates()
{
    const LiftWatchingAnimation::State s = m_animation->state();
    m_play->setEnabled(
        m_currentRoute.isNamed() && (s == LiftWatchingAnimation::Paused || s == LiftWatchingAnimation::Stopped));
    const bool going = s == LiftWatchingAnimation::Running || s == LiftWatchingAnimation::Paused;
    m_stop->setEnabled(going);
    m_pause->setEnabled(going);
}

// Moves the animation to the start of the transit with this shape. If a lift occurs more than once
// in the route, its first occurrence is taken; a shape outside the route changes nothing. A
// transit starting at 0.5 hours is entered at 0.501.
void RoutingWidget::setCurrentAnimationTransit(uint shapeId)
{
    for (std::size_t i = 0; i < m_currentRoute.size(); ++i) {
        const std::int32_t code = m_currentRoute.transits[i]->identifier.CODE;
        if (validShapeId(code) && unsigned(code) == shapeId) {
            findObject(shapeId, true);
            // 3.6 seconds into the transit: the boundary belongs to the
            // transit before.
            m_animation->setCurrentTime(m_currentRoute.startTimeOf(i) + 0.001f);
            return;
        }
    }
}

// A double-click jumps to the lift even when its row is already the current one. A row without an
// object gives no match and is ignored.
void RoutingWidget::setCurrentTransit(int row, int)
{
    setCurrentAnimationTransit(m_liftTable->shapeIdAtRow(row));
}

void RoutingWidget::createOverviewPdf()
{
    if (!m_currentRoute.isNamed())
        return;
    // The profile is painted anew at its preferred size, so the picture in the document does not
    // depend on how wide the panel is.
    createRouteOverviewPdf(m_currentRoute, listView(),
        overviewProfileImage(m_profile->sizeHint(),
            [this](QPainter& painter, const QRect& rect) { m_profile->paintProfile(&painter, rect); }),
        m_routeTitles, m_liftTitles, this);
}

void RoutingWidget::exportToGPX()
{
    if (!routingTable() || !m_currentRoute.isNamed())
        return;
    exportRouteToGpx(m_currentRoute, listView(), this);
}

void RoutingWidget::flyToCurrentItem()
{
    m_liftTable->flyToCurrentShape(keys::zvmFlyToSpeed.get());
}

} // namespace rtg
