/*
 * Shows one day of a ski statistic as a table of lift rides, a time graph and a block of day and
 * season figures, and colours the day's lifts in the map. setStatistic computes the season sums
 * and has to come first; selectDay then fills the table, graph and figures and hands the rides to
 * the animation. Lift names come from map objects that may load later, so liftObjectLoaded fills
 * in rows afterwards. Table, graph and animation report to one another through signals, with
 * blockers and a flag to keep a change from running in a circle. The set of highlighted ids
 * records which lifts carry the colour, so that it is taken off again once.
 */
#include "terrain/live/zvm/ZVMDayTableWidget.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/Tokenize.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMLiftWatchingAnimation.h"
#include "terrain/live/zvm/ZVMObjectDataPort.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMTimeProfileWidget.h"
#include "terrain/live/zvm/ZvmKeys.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/widget/ShapeTableWidget.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zvm {

namespace {

// The order is shared with the header labels in retranslate and the items array in selectDay; a
// new column has to go into all three at the same place.
enum Column { TimeColumn, LiftColumn, TypeColumn, RegionColumn, HeightColumn, ColumnCount };

// Qt finds a translation only under its exact context; with another string here the German source
// texts would be shown untranslated.
const char* const kContext = "zvm::ZVMDayTableWidget";

QString tr_(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

float slopeFactor()
{
    return keys::zvmLiftLengthToSlopeLengthFactor.get();
}

} // namespace

// Compares the number stored beside the text, so that 900m sorts before 1200m; as text "1200m"
// would come first.
bool SortableTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    return data(Qt::UserRole + 1).toDouble() < other.data(Qt::UserRole + 1).toDouble();
}

// The flight helper is copied, so the pointer passed in is not kept. Without one m_flights stays
// null and the redraw requests are skipped, while the animation gets a helper made from a null
// pointer.
ZVMDayTableWidget::ZVMDayTableWidget(QWidget* parent, shp::SHPWidget* shapeWidget, const FlightHelpFunctions* flights)
    : QWidget(parent)
    , m_shapeWidget(shapeWidget)
    , m_listView(shapeWidget ? shapeWidget->listView() : nullptr)
    , m_flights(flights ? std::make_unique<FlightHelpFunctions>(*flights) : nullptr)
    , m_animation(std::make_unique<ZVMLiftWatchingAnimation>(
          shapeWidget, flights ? *flights : FlightHelpFunctions(nullptr)))
{
    const QColor colour(QString::fromStdString(keys::zvmLiftHighlightColor.get()));
    // A configured text that QColor cannot read falls back to the parameter's default colour.
    const QColor valid = colour.isValid() ? colour : QColor(QString::fromStdString(keys::zvmLiftHighlightColor.defaultValue()));
    m_highlightColor = shp::RGBA(float(valid.redF()), float(valid.greenF()), float(valid.blueF()), 1.0f);

    m_shapeTable = new ShapeTableWidget(this, shapeWidget, m_flights ? m_flights->controller() : nullptr, LiftColumn);
    m_shapeTable->setObjectName(QStringLiteral("dayShapeTable"));
    // The day's lifts may be lines of the layers as well as entries of the
    // tables of contents.
    m_shapeTable->setObjectLookup([this](unsigned shapeId) { return findLiftObject(listView(), shapeId, true); });
    m_table = m_shapeTable->table();
    m_table->setObjectName(QStringLiteral("dayTable"));
    m_table->setColumnCount(ColumnCount);
    m_table->setShowGrid(true);

    m_profile = new ZVMTimeProfileWidget(this);
    m_profile->setObjectName(QStringLiteral("timeProfile"));
    m_profile->setMinimumHeight(100);

    // Column 0 holds the captions, column 1 the shown day and column 2 the season. retranslate
    // writes the captions and headings, selectDay the numbers.
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 3; ++column) {
            auto* label = new QLabel(this);
            label->setObjectName(QStringLiteral("figure%1%2").arg(row).arg(column));
            if (column > 0)
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(label, row, column);
            m_figures[row][column] = label;
        }
    }

    m_play = new QImageButton(this, "playButton");
    m_stop = new QImageButton(this, "stopButton");
    m_pause = new QImageButton(this, "pauseButton");
    m_play->loadImagesFromIni(std::string("ZVM/BUTTON_PLAY"));
    m_stop->loadImagesFromIni(std::string("ZVM/BUTTON_STOP"));
    m_pause->loadImagesFromIni(std::string("ZVM/BUTTON_PAUSE"));
    // Matches what updateAnimationButtonStates sets for a stopped animation; until the first state
    // change nothing else would set it.
    m_stop->setEnabled(false);
    m_pause->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_play);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shapeTable, 2);
    layout->addSpacing(5);
    layout->addWidget(m_profile, 1);
    layout->addLayout(buttons);
    layout->addSpacing(5);
    layout->addLayout(grid);

    // Lift objects can arrive after the table was filled; this signal completes their rows. The
    // destructor disconnects it again.
    if (m_listView)
        m_listView->shapeDataLoaded.connect(this, &ZVMDayTableWidget::liftObjectLoaded);

    connect(m_play, &QImageButton::clicked, this, &ZVMDayTableWidget::showUsageAnimation);
    connect(m_stop, &QImageButton::clicked, this, &ZVMDayTableWidget::stopAnimation);
    connect(m_pause, &QImageButton::clicked, this, &ZVMDayTableWidget::pauseAnimation);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &ZVMDayTableWidget::cellDoubleClicked);
    connect(m_table, &QTableWidget::currentCellChanged, this, &ZVMDayTableWidget::currentCellChanged);
    // Here the graph drives the animation; the connections further down let the animation drive
    // the graph, the table selection and the buttons.
    connect(m_profile, &ZVMTimeProfileWidget::animationTimeSet, this, &ZVMDayTableWidget::setAnimationTime);
    connect(m_shapeTable, &ShapeTableWidget::currentRowPositionChanged, this,
        &ZVMDayTableWidget::setCurrentAnimationTransit);
    rtg::LiftWatchingAnimation* animation = m_animation.get();
    connect(animation, &rtg::LiftWatchingAnimation::animationTimeChanged, this,
        &ZVMDayTableWidget::updateHeightProfileMarker);
    connect(animation, &rtg::LiftWatchingAnimation::nextFlyToTriggered, this, &ZVMDayTableWidget::updateSelectedLift);
    connect(animation, &rtg::LiftWatchingAnimation::runningStateChanged, this,
        &ZVMDayTableWidget::updateAnimationButtonStates);

    // Comes last because it writes into the labels, the header and the buttons created above.
    retranslate();
}

ZVMDayTableWidget::~ZVMDayTableWidget()
{
    if (m_listView)
        m_listView->shapeDataLoaded.disconnect(this, &ZVMDayTableWidget::liftObjectLoaded);
    // The animation's icon leaves its layer while the layers still exist.
    m_animation.reset();
}

shp::SHPListView* ZVMDayTableWidget::listView() const
{
    return m_listView.data();
}

// Runs at construction and again on a language change. It leaves the figures and the table rows
// alone, so these keep their text until the next selectDay.
void ZVMDayTableWidget::retranslate()
{
    const char* const captions[][2] = { { "", "" }, { "Skitage:", "" }, { "Benutzte Lifte:", "" },
        { "Gefahrene Pistenkilometer:", "" }, { "Höhendifferenz:", "" } };
    auto bold = [](QLabel* label, const QString& text) {
        label->setText(text);
        QFont font = label->font();
        font.setWeight(75);
        label->setFont(font);
    };
    bold(m_figures[0][1], tr_("Aktueller Tag"));
    bold(m_figures[0][2], tr_("Saison"));
    for (int row = 1; row < 5; ++row)
        bold(m_figures[row][0], tr_(captions[row][0]));
    m_table->setHorizontalHeaderLabels(
        { tr_("Uhrzeit"), tr_("Lift"), tr_("Lifttyp"), tr_("Skigebiet"), tr_("Höhendifferenz") });
    // A scene without the buttons' pictures gets buttons with words.
    const std::pair<QImageButton*, const char*> buttons[]
        = { { m_play, "Abspielen" }, { m_stop, "Stopp" }, { m_pause, "Pause" } };
    for (const auto& [button, text] : buttons) {
        button->setToolTip(tr_(text));
        if (button->stateImage(0).isNull())
            button->setButtonText(tr_(text));
    }
}

void ZVMDayTableWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Rounds to a whole number and sets a dot before the last three digits: 12345 becomes "12.345". A
// minus sign is not counted as a digit, so "-123" stays as it is and -1234 becomes "-1.234".
QString ZVMDayTableWidget::formatNumber(const QString& pattern, float value)
{
    QString s = QString::number(double(value), 'f', 0);
    // A small negative value such as -0.3 is rounded to "-0", which would look odd in the figures.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    if (s.size() > 3 && (!s.startsWith(QLatin1Char('-')) || s.size() > 4))
        s = s.left(s.size() - 3) + QLatin1Char('.') + s.right(3);
    return QString(pattern).replace(QLatin1String("%1"), s);
}

QString ZVMDayTableWidget::figure(int row, int column) const
{
    if (row < 0 || row > 4 || column < 0 || column > 2)
        return QString();
    return m_figures[row][column]->text();
}

void ZVMDayTableWidget::setStatistic(ZVMSkiStatistic* statistic, ZVMLiftTable* lifts)
{
    // The lifts highlighted for the previous statistic lose their highlight
    // now, while their ids are still known.
    const bool highlight = m_highlight;
    setLiftHighlight(false);
    // The call above has cleared the flag along with the colours; the saved value is put back so
    // that changing the statistic does not change whether highlighting is wanted.
    m_highlight = highlight;
    m_statistic = statistic;
    m_lifts = lifts;
    // Cleared before the early return, so without a statistic or lift table no sums of the
    // previous one remain.
    m_slopeMetres = m_rides = m_heightMetres = m_skiDays = 0;
    m_profile->setLiftTable(lifts);
    m_animation->setLiftTable(lifts);
    if (!statistic || !lifts)
        return;
    std::uint32_t length = 0;
    // Sums per lift, weighted by its rides: 3 rides on a lift 1000 m long with 250 m of height add
    // 3000 to the length, 3 to the rides and 750 to the height.
    for (const auto& [id, count] : statistic->rideCountsPerLift()) {
        const ZVMLiftRecord record = lifts->lookup(id);
        const auto n = static_cast<std::uint32_t>(count);
        length += n * record.len;
        m_rides += n;
        m_heightMetres += static_cast<std::uint32_t>(std::llabs(record.heightDifference())) * n;
    }
    m_skiDays = static_cast<std::uint32_t>(statistic->skiDays().size());
    // The factor from lift length to slope length is applied once to the whole sum, so the
    // fraction is cut off once and not per lift.
    m_slopeMetres = static_cast<std::uint32_t>(double(slopeFactor()) * double(length));
}

void ZVMDayTableWidget::selectDay(const boost::gregorian::date& day)
{
    if (!m_statistic || !m_lifts)
        return;
    // Rows that come and go while the table fills, and the first row chosen
    // at the end, show their lifts in the layer tree but set no animation
    // going.
    m_selectingDay = true;
    const std::vector<ZVMLiftRide> rides = m_statistic->ridesOfDay(day);
    // With sorting on, QTableWidget could move a row as soon as its sort column is set, and the
    // remaining items of that ride would land in another row.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(int(rides.size()));
    QFont font = m_table->font();
    font.setPointSize(10);
    float dayHeight = 0.0f, dayLength = 0.0f;
    for (std::size_t i = 0; i < rides.size(); ++i) {
        const ZVMLiftRide& ride = rides[i];
        const int row = int(i);
        const ZVMLiftRecord record = m_lifts->lookup(ride.liftId);
        const std::int64_t dh = record.heightDifference();
        auto* time = new QTableWidgetItem(QString::fromStdString(ride.text()));
        // The text is for display; the hour in the user role is what currentCellChanged passes to
        // the time graph.
        time->setData(Qt::UserRole, ride.hour);
        // The placeholder stays until fillLiftColumns finds a text for it. The id in the user role
        // is what liftObjectLoaded compares when the lift's object arrives.
        auto* lift = new QTableWidgetItem(tr_("Unbekannt"));
        lift->setData(Qt::UserRole, uint(ride.liftId));
        auto* type = new QTableWidgetItem(tr_("Unbekannt"));
        auto* region = new SortableTableWidgetItem(tr_("Unbekannt"));
        auto* height = new SortableTableWidgetItem(tr_("%1m").arg(qlonglong(dh)));
        height->setData(Qt::UserRole + 1, double(dh));
        height->setTextAlignment(Qt::AlignCenter);
        QTableWidgetItem* items[] = { time, lift, type, region, height };
        for (int column = 0; column < ColumnCount; ++column) {
            items[column]->setFont(font);
            m_table->setItem(row, column, items[column]);
        }
        // Has to follow the setItem calls, since it looks up the items in the table in order to
        // change their text.
        fillLiftColumns(ride.liftId, row);
        if (dh > 0)
            dayHeight += float(dh);
        dayLength += float(record.len);
    }
    // The sum of lift lengths becomes slope length here and kilometres below: two rides of 1500 m
    // with a factor of 2 give 6000 m, shown as "6km".
    dayLength *= slopeFactor();

    m_figures[3][1]->setText(formatNumber(tr_("%1km"), dayLength / 1000.0f));
    m_figures[3][2]->setText(formatNumber(tr_("%1km"), float(m_slopeMetres) / 1000.0f));
    m_figures[4][1]->setText(formatNumber(tr_("%1m"), dayHeight));
    m_figures[4][2]->setText(formatNumber(tr_("%1m"), float(m_heightMetres)));
    m_figures[2][1]->setText(formatNumber(tr_("%1"), float(rides.size())));
    m_figures[2][2]->setText(formatNumber(tr_("%1"), float(m_rides)));
    m_figures[1][2]->setText(formatNumber(tr_("%1"), float(m_skiDays)));

    // Sorting comes back only when the rows are complete; the table then starts in order of time,
    // whatever column was sorted before.
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(TimeColumn, Qt::AscendingOrder);
    m_table->resizeColumnsToContents();

    m_profile->setRides(rides);
    m_profile->update();

    // Off works from the recorded ids and so clears the previous day's lifts; on reads
    // m_currentDay, so the date has to change between the two calls. The rows filled above still
    // saw the old date, and a colour they set is cleared here too.
    setLiftHighlight(false);
    m_currentDay = day;
    setLiftHighlight(true);
    if (m_table->rowCount() > 0)
        m_table->selectRow(0);
    // The animation stops and takes the day.
    m_animation->setRides(rides);
    m_selectingDay = false;
}

// Used while a day is filled and again when a lift's object arrives. If the object is not there
// yet, only a warning is written and the placeholders stay.
void ZVMDayTableWidget::fillLiftColumns(std::uint32_t liftId, int row)
{
    shp::SHPObject* object = findLiftObject(listView(), liftId, true);
    if (!object) {
        logging::warning(logging::Verbose)
            << "Unknown lift (id=\"" << liftId << "\") referenced by Zvemmarin Statistic";
        return;
    }
    const std::unique_ptr<ZVMObjectDataPort> view = createObjectDataPort(object->dataPort());
    if (!view)
        return;
    const std::pair<int, std::wstring> texts[] = { { LiftColumn, view->getName() },
        { TypeColumn, view->getLiftType() }, { RegionColumn, view->getSkiingRegion() } };
    for (const auto& [column, text] : texts) {
        // An empty text from the object leaves "Unbekannt" in place.
        if (!text.empty())
            if (QTableWidgetItem* item = m_table->item(row, column))
                item->setText(QString::fromStdWString(text));
    }
    // A lift of the shown day whose object came only now gets its colour
    // and its region's layers like the others.
    if (m_highlight && m_statistic && m_statistic->liftsOfDay(m_currentDay).count(liftId)) {
        // A lift ridden several times that day comes here once per row; the set lets the colour be
        // pushed once, to match the single popColor in setLiftHighlight.
        if (!m_highlighted.count(liftId)) {
            object->dataPort()->pushColor(m_highlightColor);
            m_highlighted.insert(liftId);
            if (m_flights)
                m_flights->requestRedraw();
        }
        switchOnRegionItems(*object);
    }
}

void ZVMDayTableWidget::liftObjectLoaded(unsigned liftId)
{
    // The scan goes on after a match, since a lift ridden twice on the day has two rows.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, LiftColumn);
        if (item && item->data(Qt::UserRole).toUInt() == liftId)
            fillLiftColumns(liftId, row);
    }
}

void ZVMDayTableWidget::switchOnRegionItems(const shp::SHPObject& lift)
{
    shp::SHPListView* view = listView();
    const shp::SHPObjectDataPort* port = lift.dataPort();
    if (!view || !port)
        return;
    const INIFile& store = INIFile::instance();
    // The list for the current language comes first; the key without a language is asked only if
    // that list is empty, and with both empty nothing is switched.
    std::vector<std::string> entries = store.getList(ini_parameters::localizedKey(keys::zvmCheckItemsOfSkiingRegion.key()));
    if (entries.empty())
        entries = store.getList(keys::zvmCheckItemsOfSkiingRegion.key());
    if (entries.empty())
        return;
    // This value stays in force if get() throws, so a bad setting still gives the first group as
    // the region.
    unsigned levels = 1;
    try {
        levels = keys::zvmSkiingRegionGroupAmount.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Normal) << "ZVM/SKIING_REGION_GROUP_AMOUNT: " << e.what() << "; 1 is used";
    }
    // The region: the lift's leading groups, cut or filled up with empty
    // names to the configured number (a number beyond any tree's depth
    // names nothing).
    std::vector<std::wstring> region = port->getGroups();
    // With 2 levels the groups A, B, C become A, B, while a lift with only the group A gets A and
    // an empty name. The cap of 64 keeps a huge setting from allocating a huge list.
    region.resize(std::min<std::size_t>(levels, 64));
    for (const std::string& entry : entries) {
        // The list starts with the region, so the parts of the entry follow it: region A, B and
        // entry "C/D" are looked up as "/A/B/C/D".
        std::vector<std::wstring> names = region;
        tokenize(QString::fromStdString(entry).toStdWString(), L"/", names);
        QString path;
        for (const std::wstring& name : names)
            path += QLatin1Char('/') + QString::fromStdWString(name);
        auto* item = dynamic_cast<shp::SHPListItem*>(shp::findListItem(view, path));
        // Only items that are off are touched, and a path that leads to no checkable item is
        // passed over. Taking the highlight away does not switch these items off again.
        if (item && item->isCheckItem() && !item->isOn())
            item->setOn(true);
    }
}

void ZVMDayTableWidget::setLiftHighlight(bool on)
{
    // Without a statistic the call returns before the flag is set, so m_highlight keeps its old
    // value.
    if (!m_statistic)
        return;
    m_highlight = on;
    shp::SHPListView* view = listView();
    bool changed = false;
    // Off takes the colour away from the lifts that got it, once each; on
    // gives it to the current day's lifts that do not have it yet.
    if (!on) {
        for (const std::uint32_t id : m_highlighted) {
            if (shp::SHPObject* object = findLiftObject(view, id)) {
                object->dataPort()->popColor();
                changed = true;
            }
        }
        m_highlighted.clear();
    } else {
        for (const std::uint32_t id : m_statistic->liftsOfDay(m_currentDay)) {
            // A second pushColor for the same lift would outlast the one popColor that removes the
            // highlight.
            if (m_highlighted.count(id))
                continue;
            if (shp::SHPObject* object = findLiftObject(view, id, true)) {
                object->dataPort()->pushColor(m_highlightColor);
                // Recorded only when the object was found. A lift not loaded yet stays out of the
                // set, and fillLiftColumns colours it once it arrives.
                m_highlighted.insert(id);
                switchOnRegionItems(*object);
                changed = true;
            }
        }
    }
    // One redraw covers all lifts changed in the loops, and none is asked for if nothing changed.
    if (changed && m_flights)
        m_flights->requestRedraw();
}

shp::SHPObject* ZVMDayTableWidget::objectOfRow(int row) const
{
    bool itemExists = false;
    unsigned shapeId = 0;
    // The flag and the id that objectAtRow also returns are dropped; the caller here needs only to
    // know whether there is an object.
    return m_shapeTable->objectAtRow(row, itemExists, shapeId);
}

void ZVMDayTableWidget::setAnimationTime(float& time)
{
    m_animation->setCurrentTime(time);
}

void ZVMDayTableWidget::updateHeightProfileMarker(float time)
{
    // The time comes from the animation. With the graph's signals blocked, setMarker cannot send
    // animationTimeSet, which would set the animation's time again through setAnimationTime.
    const QSignalBlocker blocker(m_profile);
    m_profile->setMarker(time);
}

void ZVMDayTableWidget::showUsageAnimation()
{
    m_animation->start();
}

void ZVMDayTableWidget::stopAnimation()
{
    m_animation->stop();
}

void ZVMDayTableWidget::pauseAnimation()
{
    m_animation->pause();
}

void ZVMDayTableWidget::flyToCurrentShapeItem()
{
    // Used when the setting cannot be read: get() throws before the assignment, so the value
    // stands and the warning prints it.
    double speed = 50000.0;
    try {
        speed = keys::zvmFlyToSpeed.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Normal) << "ZVM/FLYTO_SPEED: " << e.what() << "; " << speed << " is used";
    }
    m_shapeTable->flyToCurrentShape(double(float(speed)));
}

void ZVMDayTableWidget::cellDoubleClicked(int, int)
{
    flyToCurrentShapeItem();
}

void ZVMDayTableWidget::updateSelectedLift(uint row)
{
    // The row number comes from the animation, so it is checked against the table, which may hold
    // fewer rows or none.
    if (row < uint(m_table->rowCount()))
        m_table->selectRow(int(row));
}

void ZVMDayTableWidget::updateAnimationButtonStates()
{
    // Read from the animation at the time of the call, not tracked here, so the buttons follow its
    // state whichever of them, or the animation itself, caused the change.
    const rtg::LiftWatchingAnimation::State state = m_animation->state();
    m_play->setEnabled(state == rtg::LiftWatchingAnimation::Stopped || state == rtg::LiftWatchingAnimation::Paused);
    m_stop->setEnabled(state == rtg::LiftWatchingAnimation::Running);
    m_pause->setEnabled(state == rtg::LiftWatchingAnimation::Running || state == rtg::LiftWatchingAnimation::Paused);
}

void ZVMDayTableWidget::currentCellChanged(int currentRow, int, int, int)
{
    // The table itself selects the lift in the layer tree and redraws; the
    // time graph shows the ride's start.
    if (!objectOfRow(currentRow))
        return;
    const QTableWidgetItem* time = m_table->item(currentRow, TimeColumn);
    if (!time)
        return;
    // Moving the marker for a selected row must not count as the user setting a time, or the
    // animation would jump through setAnimationTime.
    const QSignalBlocker blocker(m_profile);
    m_profile->setMarker(float(time->data(Qt::UserRole).toDouble()));
}

void ZVMDayTableWidget::setCurrentAnimationTransit(uint transitRow)
{
    // While selectDay fills the table, row changes arrive here too; the flag keeps them from
    // moving the animation, which gets the new rides only at the end.
    if (!m_statistic || m_selectingDay)
        return;
    const std::vector<ZVMLiftRide> rides = m_statistic->ridesOfDay(m_currentDay);
    // The row is used as an index into the day's rides, and a number past the end is ignored. If
    // the ride at that index starts at hour 9.5, the animation jumps to 9.5.
    if (transitRow < rides.size())
        m_animation->setCurrentTime(rides[transitRow].hour);
}

} // namespace zvm
