#include "terrain/live/zvm/ZVMDayTableWidget.h"

#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMTimeProfileWidget.h"
#include "terrain/live/zvm/ZvmKeys.h"
#include "terrain/navigation/FlightHelpFunctions.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace zvm {

namespace {

enum Column { TimeColumn, LiftColumn, TypeColumn, RegionColumn, HeightColumn, ColumnCount };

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

bool SortableTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    return data(Qt::UserRole + 1).toDouble() < other.data(Qt::UserRole + 1).toDouble();
}

ZVMDayTableWidget::ZVMDayTableWidget(QWidget* parent, shp::SHPWidget* shapeWidget, const FlightHelpFunctions* flights)
    : QWidget(parent)
    , m_shapeWidget(shapeWidget)
    , m_flights(flights ? std::make_unique<FlightHelpFunctions>(*flights) : nullptr)
{
    const QColor colour(QString::fromStdString(keys::zvmLiftHighlightColor.get()));
    const QColor valid = colour.isValid() ? colour : QColor(QString::fromStdString(keys::zvmLiftHighlightColor.defaultValue()));
    m_highlightColor = shp::RGBA(float(valid.redF()), float(valid.greenF()), float(valid.blueF()), 1.0f);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("dayTable"));
    m_table->setColumnCount(ColumnCount);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();

    m_profile = new ZVMTimeProfileWidget(this);
    m_profile->setObjectName(QStringLiteral("timeProfile"));
    m_profile->setMinimumHeight(100);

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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 2);
    layout->addSpacing(5);
    layout->addWidget(m_profile, 1);
    layout->addSpacing(5);
    layout->addLayout(grid);

    retranslate();
}

ZVMDayTableWidget::~ZVMDayTableWidget() = default;

shp::SHPListView* ZVMDayTableWidget::listView() const
{
    return m_shapeWidget ? m_shapeWidget->listView() : nullptr;
}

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
}

void ZVMDayTableWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

QString ZVMDayTableWidget::formatNumber(const QString& pattern, float value)
{
    QString s = QString::number(double(value), 'f', 0);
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
    m_highlight = highlight;
    m_statistic = statistic;
    m_lifts = lifts;
    m_slopeMetres = m_rides = m_heightMetres = m_skiDays = 0;
    m_profile->setLiftTable(lifts);
    if (!statistic || !lifts)
        return;
    std::uint32_t length = 0;
    for (const auto& [id, count] : statistic->rideCountsPerLift()) {
        const ZVMLiftRecord record = lifts->lookup(id);
        const auto n = static_cast<std::uint32_t>(count);
        length += n * record.len;
        m_rides += n;
        m_heightMetres += static_cast<std::uint32_t>(std::llabs(record.heightDifference())) * n;
    }
    m_skiDays = static_cast<std::uint32_t>(statistic->skiDays().size());
    m_slopeMetres = static_cast<std::uint32_t>(double(slopeFactor()) * double(length));
}

void ZVMDayTableWidget::selectDay(const boost::gregorian::date& day)
{
    if (!m_statistic || !m_lifts)
        return;
    const std::vector<ZVMLiftRide> rides = m_statistic->ridesOfDay(day);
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
        time->setData(Qt::UserRole, ride.hour);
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
        fillLiftColumns(ride.liftId, row);
        if (dh > 0)
            dayHeight += float(dh);
        dayLength += float(record.len);
    }
    dayLength *= slopeFactor();

    m_figures[3][1]->setText(formatNumber(tr_("%1km"), dayLength / 1000.0f));
    m_figures[3][2]->setText(formatNumber(tr_("%1km"), float(m_slopeMetres) / 1000.0f));
    m_figures[4][1]->setText(formatNumber(tr_("%1m"), dayHeight));
    m_figures[4][2]->setText(formatNumber(tr_("%1m"), float(m_heightMetres)));
    m_figures[2][1]->setText(formatNumber(tr_("%1"), float(rides.size())));
    m_figures[2][2]->setText(formatNumber(tr_("%1"), float(m_rides)));
    m_figures[1][2]->setText(formatNumber(tr_("%1"), float(m_skiDays)));

    m_table->setSortingEnabled(true);
    m_table->sortByColumn(TimeColumn, Qt::AscendingOrder);
    m_table->resizeColumnsToContents();

    m_profile->setRides(rides);
    m_profile->update();

    setLiftHighlight(false);
    m_currentDay = day;
    setLiftHighlight(true);
    if (m_table->rowCount() > 0)
        m_table->selectRow(0);
}

void ZVMDayTableWidget::fillLiftColumns(std::uint32_t liftId, int row)
{
    shp::SHPObject* object = findLiftObject(listView(), liftId);
    if (!object) {
        logging::warning(50) << "Unknown lift (id=\"" << liftId << "\") referenced by Zvemmarin Statistic";
        return;
    }
    const std::pair<int, std::wstring> texts[] = { { LiftColumn, liftAttribute(object, "NAME") },
        { TypeColumn, liftAttribute(object, "LIFT") }, { RegionColumn, liftAttribute(object, "TVB") } };
    for (const auto& [column, text] : texts) {
        if (!text.empty())
            if (QTableWidgetItem* item = m_table->item(row, column))
                item->setText(QString::fromStdWString(text));
    }
}

void ZVMDayTableWidget::setLiftHighlight(bool on)
{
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
            if (m_highlighted.count(id))
                continue;
            if (shp::SHPObject* object = findLiftObject(view, id)) {
                object->dataPort()->pushColor(m_highlightColor);
                m_highlighted.insert(id);
                changed = true;
            }
        }
    }
    if (changed && m_flights)
        m_flights->requestRedraw();
}

} // namespace zvm
