/*
 * Builds a panel that downloads the messages of a chosen position tracker and keeps a tree, map
 * objects and an altitude chart in step. Picking a tracker goes through changedSelection, which
 * aborts the running request and starts the next one; the downloader's signal then leads to
 * finished. Tree items carry a pointer to their map object, and m_positionItems maps the object
 * back to its item, so a selection can travel in both directions. Entering the tab overrides the
 * on/off states of configured layers, and leaving it puts the saved states back. The objects refer
 * to data held by the panel, so the destructor has to take them down in a fixed order.
 */
#include "terrain/ui/SpotFinderWidget.h"

#include "config/INIFile.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/analysis/DateTimeTranslator.h"
#include "terrain/base/ServiceFailureText.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SHPSpotPorts.h"
#include "terrain/search/tracker/SimpleDomainTranslator.h"
#include "terrain/search/tracker/SpotFinderKeys.h"
#include "terrain/search/tracker/SpotHeightProfileData.h"
#include "terrain/search/tracker/SpotTrackerList.h"
#include "terrain/ui/CustomSplitter.h"
#include "terrain/widget/EngineView.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// Lets m_flights be built in the initializer list even when the panel has no engine widget; it
// then gets a null controller.
QtCamController* controllerOf(EngineView* engine)
{
    return engine ? engine->camController() : nullptr;
}

// The tracker box's icon: the tracker's colour in a white frame.
QIcon colorIcon(const Vector3f& color)
{
    QPixmap pixmap(32, 32);
    // Colour components are expected in 0 to 1 and are truncated, not rounded: 0.5 gives
    // int(127.5) = 127.
    pixmap.fill(QColor(int(color.x * 255.0f), int(color.y * 255.0f), int(color.z * 255.0f), 255));
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The 4 pixel pen is centred on the edge of the pixmap, so about half of its width is cut off
    // and a frame of roughly 2 pixels remains.
    painter.drawRect(QRect(0, 0, 31, 31));
    return QIcon(pixmap);
}

// A layer-list name as a path of the list ("/A/B"); "\" separates as well.
QString layerItemPath(const std::string& name)
{
    QString path = QString::fromStdString(name);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "A\B" has become "A/B" by now and ends as "/A/B"; a name that already starts with a
    // separator gets no second one.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path;
}

// The entries of a language-specific list (KEY_<lang>_0, ...).
std::vector<std::string> localizedList(const ini_parameters::IniParameter<std::string>& parameter)
{
    const ini_parameters::IniParameter<std::string> localized(ini_parameters::localizedKey(parameter.key()));
    return ini_parameters::getParameterList(INIFile::instance(), localized, std::string(), 0);
}

} // namespace

SpotFinderWidget::SpotFinderWidget(QWidget* parent, EngineView* engineWidget, shp::SHPShapefileRenderer* renderer)
    : QWidget(parent)
    , m_engine(engineWidget)
    , m_heightTranslator(std::make_unique<SimpleDomainTranslator<float>>(std::string()))
    , m_timeTranslator(std::make_unique<DateTimeTranslator>(std::string()))
    , m_flights(controllerOf(engineWidget))
{
    // Has to come before the box is filled below, since the index of an entry in the box is also
    // its index in m_trackers.
    try {
        readSpotTrackerList(m_trackers);
    } catch (const std::exception& error) {
        // A value that does not read (a colour, say): no trackers, but the
        // window comes up.
        logging::error() << "SpotFinderWidget: the tracker list could not be read: " << error.what();
    }

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_providerImage = new QLabel;
    // Unset image keys are no images (and no error lines).
    if (const std::string provider = spotfinder::PROVIDER_IMAGE.get(); !provider.empty())
        m_providerImage->setPixmap(ImageLoader::loadPixmap(provider));
    top->addWidget(m_providerImage);
    m_trackerBox = new QComboBox;
    m_trackerBox->setObjectName(QStringLiteral("trackerBox"));
    m_trackerBox->setEditable(false);
    m_trackerBox->setIconSize(QSize(32, 32));
    top->addWidget(m_trackerBox, 1);
    m_reloadButton = new QPushButton;
    m_reloadButton->setObjectName(QStringLiteral("reloadButton"));
    top->addWidget(m_reloadButton);
    layout->addLayout(top);
    connect(m_reloadButton, &QPushButton::clicked, this, &SpotFinderWidget::reloadCurrentResult);

    for (int i = 0; i < int(m_trackers.size()); ++i)
        m_trackerBox->addItem(colorIcon(m_trackers[std::size_t(i)].color), trackerText(i));
    // Adding the first item to an empty combo box makes it current. Resetting to -1 before the
    // signal is connected means that building the panel starts no download, and currentTabChanged
    // can recognise the first visit by the -1.
    m_trackerBox->setCurrentIndex(-1);
    connect(
        m_trackerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SpotFinderWidget::changedSelection);

    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_statusLabel);
    m_statusTimer.setSingleShot(true);
    // The cap of one day is 86,400,000 ms, which fits an int. Without it a very large unsigned
    // setting could turn negative in the cast.
    m_statusTimer.setInterval(int(std::min(spotfinder::MESSAGE_CLEAR_INTERVAL.get(), 24u * 3600u * 1000u)));
    connect(&m_statusTimer, &QTimer::timeout, m_statusLabel, &QLabel::clear);

    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("spotTree"));
    m_tree->setColumnCount(4);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &SpotFinderWidget::flytoItem);
    // A click on the item that is already selected emits no itemSelectionChanged, so the click is
    // connected as well; keyboard changes arrive through the selection signal. A click on a new
    // item can therefore run selectItem twice, which sets the same marker again.
    connect(m_tree, &QTreeWidget::itemClicked, this, QOverload<QTreeWidgetItem*>::of(&SpotFinderWidget::selectItem));
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, QOverload<>::of(&SpotFinderWidget::selectItem));
    // itemChanged reports a change to an item's data in general, not just its check box, so the
    // slot must cope with being called without a change of the check state.
    connect(m_tree, &QTreeWidget::itemChanged, this, &SpotFinderWidget::updateDayShapeVisibility);

    m_heightTranslator->setStep(500.0f);
    m_heightTranslator->setValueFormat(QStringLiteral("%1 m"));
    m_timeTranslator->setStep(1.0f);
    m_chart = new AbstractProfileWidget;
    m_chart->setObjectName(QStringLiteral("spotChart"));
    // The chart gets plain pointers; the translators stay owned by the panel, which also uses
    // m_timeTranslator itself to turn times into chart values.
    m_chart->setTranslators(m_heightTranslator.get(), m_timeTranslator.get());
    m_chart->setColor(Qt::red, AbstractProfileWidget::MarkerColor);
    m_chart->setColor(Qt::blue, AbstractProfileWidget::CurveColor);
    m_chart->setColor(QColor(QString::fromStdString(spotfinder::PROFILE_MIN_ALTITUDE_COLOR.get())),
        AbstractProfileWidget::GradientBottomColor);
    m_chart->setColor(QColor(QString::fromStdString(spotfinder::PROFILE_MAX_ALTITUDE_COLOR.get())),
        AbstractProfileWidget::GradientTopColor);
    m_chart->setOpacity(1.0f, AbstractProfileWidget::LabelOpacity);
    m_chart->setOpacity(0.8f, AbstractProfileWidget::CurveOpacity);
    m_chart->setOpacity(0.5f, AbstractProfileWidget::GridOpacity);
    m_chart->setOpacity(0.7f, AbstractProfileWidget::AreaOpacity);
    m_chart->setOpacity(0.8f, AbstractProfileWidget::MarkerOpacity);
    m_chart->setLabelGapH(5);
    m_chart->setLabelGapV(10);
    m_chart->setMarkerPenWidth(2);
    m_chart->setMaximumHeight(spotfinder::PROFILE_HEIGHT.get());
    m_chart->setMinimumHeight(spotfinder::PROFILE_MINIMUM_HEIGHT.get());
    m_chart->hide();
    connect(m_chart, &AbstractProfileWidget::markerPositionChanged, this, &SpotFinderWidget::markerPositionChanged);

    m_splitter = new CustomSplitter(Qt::Vertical);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_chart);
    m_splitter->setStretchFactor(0, spotfinder::TIME_WIDGET_STRETCH_FACTOR.get());
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter, 1);

    // A renderer passed in wins over the one of the engine widget.
    if (!renderer && m_engine)
        renderer = m_engine->shapeRenderer();
    if (renderer) {
        m_layer = new SHPSpotFile(renderer); // the renderer keeps it
    } else {
        // With no renderer to keep the layer, the panel owns it. The rest of the code uses m_layer
        // and need not know which case applies.
        m_ownLayer = std::make_unique<SHPSpotFile>(nullptr);
        m_layer = m_ownLayer.get();
    }
    auto trackPort = std::make_unique<SHPLineSpotDataPort>(m_layer, m_engine ? &m_engine->engine() : nullptr);
    // The inner port is fetched while trackPort still holds the object; after the move below the
    // unique_ptr is null. m_trackPort does not own anything and is valid as long as the line keeps
    // its port.
    m_trackPort = trackPort->linePort();
    m_trackPort->setOffset(spotfinder::POSITION_LINE_OFFSET.get());
    m_trackLine = new shp::SHPLineString(m_layer, trackPort.get());
    m_trackLine->takePort(std::move(trackPort));
    const std::string inside = spotfinder::INSIDE_MAP_ICON.get(), outside = spotfinder::OUTSIDE_MAP_ICON.get();
    m_insideMapIcon = inside.empty() ? QIcon() : ImageLoader::loadIcon(inside);
    m_outsideMapIcon = outside.empty() ? QIcon() : ImageLoader::loadIcon(outside);

    // Both registrations hand out this panel to global registries, so the destructor must undo
    // them.
    shp::SHPTooltipRegistry::addProvider(this);
    shp::SHPSelectionEventDispatcher::instance().addListener(this, false);
    m_skipFilter.loadSkipList();
    // Needs the tree, the chart, the button and the time translator, hence the place at the end of
    // the constructor.
    retranslate();
}

SpotFinderWidget::~SpotFinderWidget()
{
    // Leaving the registries comes first, so that no tooltip or selection call reaches the panel
    // while it is being taken apart.
    shp::SHPTooltipRegistry::removeProvider(this);
    shp::SHPSelectionEventDispatcher::instance().removeListener(this);
    // Cut before the downloader goes, so a request that ends during its destruction cannot call
    // finished on this panel.
    if (m_downloader)
        m_downloader->finishedSignal.disconnect(this, &SpotFinderWidget::finished);
    // m_pending is declared after m_downloader and would be destroyed before it. The explicit
    // reset keeps the buffers alive until the downloader that writes to them is gone.
    m_downloader.reset();
    // The objects point to the items and coordinates held here: they leave
    // the layer with the panel.
    m_tree->blockSignals(true);
    clear();
    // A layer owned by m_ownLayer still exists here, as members are destroyed after the
    // destructor's body.
    delete m_trackLine;
}

SpotTrackerEntry SpotFinderWidget::tracker(int index) const
{
    if (index < 0 || index >= int(m_trackers.size()))
        return SpotTrackerEntry { std::string(), std::string(), Vector3f(1.0f, 1.0f, 1.0f), std::string() };
    return m_trackers[std::size_t(index)];
}

// The index must be valid: unlike tracker(), this does not check the range.
QString SpotFinderWidget::trackerText(int index) const
{
    const SpotTrackerEntry& entry = m_trackers[std::size_t(index)];
    // A tracker without a name goes by its identifier.
    return QString::fromStdString(entry.name.empty() ? entry.identifier : entry.name);
}

// Null tells the callers that the object is not one of this panel's positions. Tooltip and
// selection calls may concern objects of other layers, so they rely on this.
QTreeWidgetItem* SpotFinderWidget::itemOf(shp::SHPObject* object) const
{
    const auto found = m_positionItems.find(object);
    return found == m_positionItems.end() ? nullptr : found->second;
}

void SpotFinderWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void SpotFinderWidget::retranslate()
{
    m_timeTranslator->setFormat(tr("dd.MM.yyyy"));
    m_chart->update();
    const std::string zone = ini_parameters::getLocalized(INIFile::instance(), spotfinder::TIME_ZONE);
    m_tree->setHeaderLabels({ tr("%1 (%2)").arg(tr("Zeitpunkt"), QString::fromStdString(zone)), tr("Höhe"),
        tr("Breitengrad"), tr("Längengrad") });
    for (int column = 0; column < m_tree->columnCount(); ++column)
        m_tree->resizeColumnToContents(column);
    // If states are already saved, this just makes the panel's layer visible again where so
    // configured. The lists of the new language are applied when nothing had been saved under the
    // old one.
    if (m_tabCurrent)
        applyLayerStates(true);
    m_reloadButton->setText(tr("Aktualisieren"));
}

void SpotFinderWidget::showStatus(const QString& text, bool clearLater)
{
    // A timer still running for the previous message would otherwise clear the new one too early.
    // With clearLater false the text stays until the next message.
    m_statusTimer.stop();
    m_statusLabel->setText(text);
    if (clearLater)
        m_statusTimer.start();
}

void SpotFinderWidget::requestRedraw()
{
    m_flights.requestRedraw();
}

void SpotFinderWidget::provideTooltip(
    shp::SHPObject* object, int, bool& handled, unsigned& priority, std::wstring& text)
{
    QTreeWidgetItem* item = itemOf(object);
    if (!item) {
        // Text and priority are left untouched for foreign objects.
        handled = false;
        return;
    }
    const QString day = item->parent() ? item->parent()->text(0) : QString();
    text = QStringLiteral("%1:\n%2 %3").arg(m_trackerBox->currentText(), day, item->text(0)).toStdWString();
    handled = true;
    priority = 5;
}

void SpotFinderWidget::objectSelected(shp::SHPAbstractObject* object)
{
    QTreeWidgetItem* item = itemOf(dynamic_cast<shp::SHPObject*>(object));
    if (!item)
        return;
    // Announced already by whoever selected it.
    m_inSelectionEvent = true;
    // Emits a selection change with nothing selected, which selectItem() ignores.
    m_tree->clearSelection();
    m_tree->collapseAll();
    // Everything was collapsed just before, so the day of the selected position ends up as the one
    // open branch.
    if (item->parent())
        item->parent()->setExpanded(true);
    // Runs selectItem through the tree's signal while m_inSelectionEvent is set: the chart marker
    // moves, but the selection is not dispatched a second time.
    item->setSelected(true);
    m_tree->scrollToItem(item);
    m_inSelectionEvent = false;
}

void SpotFinderWidget::changedSelection(int index)
{
    if (index < 0)
        return;
    // Happens before the identifier is checked, so choosing a tracker without an identifier also
    // ends the running download.
    if (m_downloader)
        m_downloader->abort();
    requestRedraw();
    // The identifiers are read from the configuration at each request. The box index picks the
    // entry, so this list must have the same order as m_trackers.
    const std::vector<std::string> ids
        = ini_parameters::getParameterList(INIFile::instance(), spotfinder::ID, std::string(), 0);
    if (index >= int(ids.size()) || ids[std::size_t(index)].empty()) {
        logging::warning(logging::Normal) << "SpotFinderWidget: SPOTFINDER/ID has no identifier for tracker " << index;
        showStatus(
            tr("Für %1 ist keine Kennung eingetragen (SPOTFINDER/ID).").arg(m_trackerBox->itemText(index)), false);
        return;
    }
    // The aborted requests still close their buffers when they end.
    m_pending.push_back(std::make_unique<QBuffer>());
    // Base address and identifier are joined without a separator, so the setting must already end
    // with whatever belongs between them. The deque holds unique_ptrs, so the buffer's address
    // stays the same when others are added or removed.
    downloader().downloadTo(spotfinder::XML_FEED_BASE_URL.get() + ids[std::size_t(index)], m_pending.back().get());
    showStatus(tr("Daten werden abgerufen.."));
}

HttpDownloaderQt& SpotFinderWidget::downloader()
{
    // The signal is connected once, together with the creation; connecting on each call would make
    // finished run several times per answer.
    if (!m_downloader) {
        m_downloader = std::make_unique<HttpDownloaderQt>();
        m_downloader->finishedSignal.connect(this, &SpotFinderWidget::finished);
    }
    return *m_downloader;
}

void SpotFinderWidget::reloadCurrentResult()
{
    // Called directly because setting the combo box to its present index emits no signal. With no
    // tracker chosen the index is -1 and nothing happens.
    changedSelection(m_trackerBox->currentIndex());
}

void SpotFinderWidget::selectItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // An item without a stored pointer yields null here and is ignored. Column 0 holds the object,
    // column 1 the time and column 2 the height, all under Qt::UserRole.
    auto* object = static_cast<shp::SHPObject*>(item->data(0, Qt::UserRole).value<void*>());
    if (!object)
        return;
    if (!m_inSelectionEvent)
        shp::SHPSelectionEventDispatcher::instance().dispatch(object, this, false);
    const QDateTime instant = item->data(1, Qt::UserRole).toDateTime();
    const float height = item->data(2, Qt::UserRole).toFloat();
    // The height is shown without decimals, so 812.4 reads "812 m". The marker sits at the time
    // converted to the chart's axis value.
    m_chart->setMarker(m_timeTranslator->toValue(instant), tr("%1 m").arg(programLocale().toString(double(height), 'f', 0)));
    m_chart->update();
    requestRedraw();
}

void SpotFinderWidget::selectItem()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (!selected.isEmpty())
        selectItem(selected.first());
}

void SpotFinderWidget::flytoItem(QTreeWidgetItem* item, int)
{
    auto* object = item ? static_cast<shp::SHPObject*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
    if (!object || !object->dataPort())
        return;
    FlightMarker marker;
    marker.kind = FlightMarker::Kind::Point;
    marker.worldPosition = object->markerWorldPosition();
    marker.flyToDistance = object->dataPort()->getFlyToDistance();
    // Without an icon the marker keeps its default icon size.
    if (!object->dataPort()->getIcon().empty())
        marker.iconSize = object->dataPort()->getSize();
    m_flights.flyToMarker(marker, 1.0f, 1.0f, nullptr);
}

// Carries a day's check box over to its position objects, its day line and the connectors to both
// neighbouring days. The lines' own visibility serves as the record of which days are shown.
void SpotFinderWidget::updateDayShapeVisibility(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // A partially checked item counts as hidden.
    const bool shown = item->checkState(0) == Qt::Checked;
    for (int i = 0; i < item->childCount(); ++i) {
        auto* object = static_cast<shp::SHPObject*>(item->child(i)->data(0, Qt::UserRole).value<void*>());
        if (object)
            object->setVisible(shown);
    }
    const auto found = m_dayIndices.find(item);
    // Items not listed as days get -1 and leave the lines alone.
    const int d = found == m_dayIndices.end() ? -1 : found->second;
    const int count = int(m_dayLines.size());
    if (d >= 0 && d < count && spotfinder::SHOW_LINE.get()) {
        m_dayLines[std::size_t(d)].first->setVisible(shown);
        if (d >= 2)
            m_dayLines[std::size_t(d - 1)].first->setVisible(
                shown && m_dayLines[std::size_t(d - 2)].first->isVisible());
        if (d + 2 < count)
            m_dayLines[std::size_t(d + 1)].first->setVisible(
                shown && m_dayLines[std::size_t(d + 2)].first->isVisible());
    }
    m_layer->objectsChanged();
    requestRedraw();
}

void SpotFinderWidget::currentTabChanged(int index)
{
    // The first visit selects tracker 0, and the index change starts the download. Later visits
    // find an index other than -1 and do not fetch again.
    if (index == m_tabIndex && m_trackerBox->currentIndex() == -1 && m_trackerBox->count() > 0)
        m_trackerBox->setCurrentIndex(0);
    // The test for m_tabIndex >= 0 keeps an index of -1, which a tab widget reports when it has no
    // tabs, from matching a tab index not yet set.
    if (index == m_tabIndex && m_tabIndex >= 0) {
        m_tabCurrent = true;
        if (m_host.limitDescription)
            m_host.limitDescription(spotfinder::DESCRIPTION_WIDGET_MAX_HEIGHT.get());
        applyLayerStates(true);
    } else if (m_tabCurrent) {
        // Reached once per departure, because m_tabCurrent is reset right after; switches between
        // other tabs do not touch the layers.
        restoreLayerStates();
        m_tabCurrent = false;
    }
}

void SpotFinderWidget::applyLayerStates(bool entering)
{
    if (!entering) {
        restoreLayerStates();
        return;
    }
    if (spotfinder::HIDE_ITEMS_ON_TABCHANGE.get())
        m_layer->setVisible(true);
    std::vector<std::pair<std::string, bool>> wanted;
    for (const std::string& name : localizedList(spotfinder::SHAPE_ITEM_HIDDEN))
        wanted.emplace_back(name, false);
    for (const std::string& name : localizedList(spotfinder::SHAPE_ITEM_SHOWN))
        wanted.emplace_back(name, true);
    shp::SHPWidget* shapes = m_engine ? m_engine->shapeWidget() : nullptr;
    shp::SHPListView* list = shapes ? shapes->listView() : nullptr;
    // Entering again (a language change) keeps the states saved first.
    if (!m_savedLayerStates.empty())
        return;
    for (const auto& [name, state] : wanted) {
        auto* item = list ? dynamic_cast<shp::SHPListItem*>(list->findItemByPath(layerItemPath(name))) : nullptr;
        if (!item)
            continue;
        // The state is saved even if it already matches, so a change the user makes while the tab
        // is open is also undone on leaving. Names not found in the list are not saved.
        m_savedLayerStates.emplace_back(name, item->isOn());
        if (item->isOn() != state)
            item->setOn(state);
    }
    if (list && !wanted.empty())
        list->triggerUpdate();
    requestRedraw();
}

void SpotFinderWidget::restoreLayerStates()
{
    if (spotfinder::HIDE_ITEMS_ON_TABCHANGE.get())
        m_layer->setVisible(false);
    shp::SHPWidget* shapes = m_engine ? m_engine->shapeWidget() : nullptr;
    shp::SHPListView* list = shapes ? shapes->listView() : nullptr;
    for (const auto& [name, state] : m_savedLayerStates) {
        // Looked up again by path rather than through a kept pointer, so an entry that has left
        // the list meanwhile is skipped.
        auto* item = list ? dynamic_cast<shp::SHPListItem*>(list->findItemByPath(layerItemPath(name))) : nullptr;
        if (item && item->isOn() != state)
            item->setOn(state);
    }
    if (list && !m_savedLayerStates.empty())
        list->triggerUpdate();
    // An empty list is what lets the next entry save and apply states again; applyLayerStates
    // stops early otherwise.
    m_savedLayerStates.clear();
    requestRedraw();
}

// Turns the start of each position into a chart value, in the order of m_positions (earliest
// first), so that newValue and the times share one scale. Positions without a map object are
// included.
void SpotFinderWidget::markerPositionChanged(float newValue)
{
    std::vector<double> times;
    times.reserve(m_positions.size());
    for (const Position& position : m_positions)
        times.push_back(double(m_timeTranslator->toValue(position.start())));
    SpotHeightProfileData::placeCamera(m_trackLine, m_flights, times, double(newValue));
}
