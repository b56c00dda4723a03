/*
 * Builds a panel with a hotel page and a route page, collects their inputs into maps from name to
 * number and hands these to the service, whose signals drive the way back. The constructor
 * connects the service, builds both pages and only then starts it; initialized fills the choosers,
 * and searchFinished writes the outcome to the status labels. The maps from name to widget tie the
 * steps together: building fills them, while refilling, searching and retranslating walk them.
 * Texts set through translated are kept as functions, so that a language change can run them
 * again.
 */
#include "terrain/search/customer/CustomerPoiWidget.h"

#include "terrain/base/DateRangeWidget.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <type_traits>

namespace {

// The ranges of the route page: (group title, name, minimum, maximum, step,
// suffix).
struct RangeSpec {
    // UTF-8, since titles contain umlauts; buildRoutePage decodes it accordingly.
    const char* title;
    // The stem of the box names: addRangeGroup appends "_min" and "_max", and the results are also
    // the keys of the route request.
    const char* name;
    int minimum;
    int maximum;
    int step;
    // Brings its own leading space, so that a value reads "120 min".
    const char* suffix;
};

// The order here is the order of the groups on the route page, one grid row each.
constexpr RangeSpec kRanges[] = {
    { "Gehzeit", "walking_time", 0, 1000, 10, " min" },
    { "Tourenlänge", "tour_length", 0, 100000, 1000, " m" },
    { "Höhenunterschied", "difference_altitude", 0, 3000, 100, " m" },
};

// The request's name of a chooser's value: both pages' sub-categories go
// out as "sub_category".
QByteArray parameterName(const QByteArray& chooser)
{
    // The choosers need different names because chooser() looks through both pages by name, and
    // the service is asked for entries by that name. Only the request uses the common one.
    if (chooser == "hotel_sub_category" || chooser == "tour_sub_category")
        return "sub_category";
    return chooser;
}

// Reads the id stored with each box's current entry, not its position. A box left on "alles" adds
// no key at all, so the request holds only the choices made.
std::map<QByteArray, int> chooserParameters(const std::map<QByteArray, QComboBox*>& choosers)
{
    std::map<QByteArray, int> parameters;
    for (const auto& [name, box] : choosers) {
        // "alles" carries no id: 0, which adds nothing.
        const int value = box->currentData().toInt();
        if (value > 0)
            parameters[parameterName(name)] = value;
    }
    return parameters;
}

} // namespace

CustomerPoiWidget::CustomerPoiWidget(QWidget* parent, AbstractTerrainEngineWidget* engine,
    shp::SHPShapefileRenderer* renderer, shp::SHPListView* layerTree)
    : QTabWidget(parent)
    , m_engine(engine)
    , m_parentWidget(parent)
    , m_layerTree(layerTree)
{
    m_service = CustomerPoiDataInterface::createInstance(renderer, engine);
    // Both signals are connected before initialize() is called at the end, so an answer given
    // during that call is not missed. The pages must exist by then too, since fillChoosers walks
    // the chooser maps and showPois writes to the status labels.
    connect(m_service, &CustomerPoiDataInterface::initialized, this, &CustomerPoiWidget::fillChoosers);
    connect(m_service, &CustomerPoiDataInterface::searchFinished, this, &CustomerPoiWidget::showPois);
    setTabPosition(QTabWidget::West);
    addTab(buildHotelPage(), QStringLiteral("Hotels"));
    addTab(buildRoutePage(), QStringLiteral("Routen"));
    LanguageManagement::LanguageManager::instance().languageChanged.connect(
        this, &CustomerPoiWidget::languageChanged);
    m_service->initialize();
}

CustomerPoiWidget::~CustomerPoiWidget()
{
    // This connection was made through the signal's own connect, not QObject::connect, so it is
    // taken back by hand; a later language switch would otherwise call into a destroyed panel.
    LanguageManagement::LanguageManager::instance().languageChanged.disconnect(
        this, &CustomerPoiWidget::languageChanged);
}

// Sets the text now and stores the same step for retranslate(). It returns the widget it was
// given, so calls can be nested in addWidget. The stored step keeps both bare pointers: the widget
// must live as long as the panel, and source must be a string that stays, such as a literal.
template <class W>
W* CustomerPoiWidget::translated(W* widget, const char* source)
{
    auto apply = [widget, source] {
        const QString text = tr(source);
        // Decided at compile time because QGroupBox has a title and no setText; a plain if would
        // not compile for it.
        if constexpr (std::is_base_of_v<QGroupBox, W>)
            widget->setTitle(text);
        else
            widget->setText(text);
    };
    apply();
    m_retranslators.push_back(apply);
    return widget;
}

QWidget* CustomerPoiWidget::buildHotelPage()
{
    auto* page = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    pageLayout->addLayout(grid);
    pageLayout->addStretch();

    m_hotelSearch = new QLineEdit(page);
    m_hotelSearch->setObjectName(QStringLiteral("hotelSearchLine"));
    // searchHotels is overloaded, so the version without an argument has to be picked by
    // qOverload<>.
    connect(m_hotelSearch, &QLineEdit::returnPressed, this, qOverload<>(&CustomerPoiWidget::searchHotels));
    grid->addWidget(new QLabel(QStringLiteral("Suchbegriff:"), page), 0, 0);
    grid->addWidget(m_hotelSearch, 0, 1, 1, 3);

    grid->addWidget(translated(new QLabel(page), QT_TR_NOOP("Stadt:")), 1, 0);
    grid->addWidget(addChooser(m_hotelChoosers, "city", page), 1, 1, 1, 3);
    grid->addWidget(translated(new QLabel(page), QT_TR_NOOP("Kategorie:")), 2, 0);
    grid->addWidget(addChooser(m_hotelChoosers, "hotel_sub_category", page), 2, 1, 1, 3);
    grid->addWidget(translated(new QLabel(page), QT_TR_NOOP("Klassifikation:")), 3, 0);
    grid->addWidget(addChooser(m_hotelChoosers, "classification", page), 3, 1, 1, 3);

    // The booking period: on at the start, from today to the same day a
    // year later.
    m_bookingPeriod = translated(new QGroupBox(page), QT_TR_NOOP("Buchungszeitraum:"));
    m_bookingPeriod->setObjectName(QStringLiteral("bookingPeriod"));
    m_bookingPeriod->setCheckable(true);
    m_bookingPeriod->setChecked(true);
    auto* periodLayout = new QHBoxLayout(m_bookingPeriod);
    m_bookingDates = new DateRangeWidget(m_bookingPeriod, tr("vom"), tr("bis"), true, 0, 0);
    // Only the end is set here; the booking period is read back from this widget when a hotel
    // search starts.
    m_bookingDates->endEdit()->setDate(QDate::currentDate().addYears(1));
    periodLayout->addWidget(m_bookingDates);
    grid->addWidget(m_bookingPeriod, 4, 0, 1, 4);

    m_hotelButton = translated(new QPushButton(page), QT_TR_NOOP("Suche"));
    m_hotelButton->setObjectName(QStringLiteral("hotelSearchButton"));
    connect(m_hotelButton, &QPushButton::clicked, this, qOverload<>(&CustomerPoiWidget::searchHotels));
    grid->addWidget(m_hotelButton, 5, 1, 1, 2);

    m_hotelStatus = new QLabel(page);
    m_hotelStatus->setWordWrap(true);
    m_hotelStatus->setObjectName(QStringLiteral("hotelStatus"));
    grid->addWidget(m_hotelStatus, 6, 0, 1, 4);
    return page;
}

QWidget* CustomerPoiWidget::buildRoutePage()
{
    auto* page = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    pageLayout->addLayout(grid);
    pageLayout->addStretch();

    m_routeSearch = new QLineEdit(page);
    m_routeSearch->setObjectName(QStringLiteral("routeSearchLine"));
    connect(m_routeSearch, &QLineEdit::returnPressed, this, qOverload<>(&CustomerPoiWidget::searchRoutes));
    grid->addWidget(new QLabel(QStringLiteral("Suchbegriff:"), page), 0, 0);
    grid->addWidget(m_routeSearch, 0, 1, 1, 3);

    grid->addWidget(translated(new QLabel(page), QT_TR_NOOP("Kategorie:")), 1, 0);
    grid->addWidget(addChooser(m_routeChoosers, "tour_sub_category", page), 1, 1, 1, 3);

    // Counts the grid rows below the search text and the category: the three ranges take rows 2 to
    // 4, the ratings 5, the button 6 and the status 7. A further entry in kRanges moves the rest
    // down by itself.
    int row = 2;
    for (const RangeSpec& range : kRanges) {
        grid->addWidget(addRangeGroup(QString::fromUtf8(range.title), range.name, range.minimum, range.maximum,
                            range.step, QString::fromLatin1(range.suffix), page),
            row++, 0, 1, 4);
    }

    auto* ratings = new QGroupBox(QStringLiteral("Bewertungen"), page);
    auto* ratingGrid = new QGridLayout(ratings);
    // The array is local, but the label pointers that translated keeps point to literals, which
    // outlive it.
    const std::pair<const char*, const char*> ratingColumns[] = {
        { QT_TR_NOOP("Erlebnis"), "experience" },
        { QT_TR_NOOP("Landschaft"), "landscape" },
        { QT_TR_NOOP("Schwierigkeit"), "difficulty" },
    };
    int column = 0;
    for (const auto& [label, name] : ratingColumns) {
        ratingGrid->addWidget(translated(new QLabel(ratings), label), 0, column);
        ratingGrid->addWidget(addChooser(m_routeChoosers, name, ratings), 1, column);
        ++column;
    }
    grid->addWidget(ratings, row++, 0, 1, 4);

    m_routeButton = translated(new QPushButton(page), QT_TR_NOOP("Suche"));
    m_routeButton->setObjectName(QStringLiteral("routeSearchButton"));
    connect(m_routeButton, &QPushButton::clicked, this, qOverload<>(&CustomerPoiWidget::searchRoutes));
    grid->addWidget(m_routeButton, row++, 1, 1, 2);

    m_routeStatus = new QLabel(page);
    m_routeStatus->setWordWrap(true);
    m_routeStatus->setObjectName(QStringLiteral("routeStatus"));
    grid->addWidget(m_routeStatus, row, 0, 1, 4);
    return page;
}

// Registers the box under its name in the given page's map. That entry is what makes it part of
// filling, searching and retranslating, so a new chooser needs no further code there.
QComboBox* CustomerPoiWidget::addChooser(std::map<QByteArray, QComboBox*>& choosers, const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Nothing connected until the service's lists are in.
    box->addItem(tr("alles"));
    choosers[QByteArray(name)] = box;
    return box;
}

// Builds one group with two boxes, lower end first. For "walking_time" it enters
// "walking_time_min" and "walking_time_max" in m_rangeBoxes, starting at 0 and 1000, the full
// range.
QGroupBox* CustomerPoiWidget::addRangeGroup(const QString& title, const char* name, int minimum, int maximum,
    int step, const QString& suffix, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QHBoxLayout(group);
    const std::pair<const char*, bool> ends[] = { { QT_TR_NOOP("Minumum:"), true }, { QT_TR_NOOP("Maximum:"), false } };
    for (const auto& [label, isMinimum] : ends) {
        auto* box = translated(new EditableValueSlider(QString(), group), label);
        box->setObjectName(QString::fromLatin1(name) + (isMinimum ? "_min" : "_max"));
        box->setDecimals(0);
        box->setMaximum(maximum);
        box->setMinimum(minimum);
        box->setValue(isMinimum ? minimum : maximum);
        box->setSingleStep(step);
        box->setSuffix(suffix);
        layout->addWidget(box);
        // Every entry of this map goes out with each route search under this key.
        m_rangeBoxes[QByteArray(name) + (isMinimum ? "_min" : "_max")] = box;
    }
    return group;
}

// The hotel page is searched first; since no name occurs on both pages, the order does not matter.
// An unknown name gives null.
QComboBox* CustomerPoiWidget::chooser(const QByteArray& name) const
{
    for (const auto* choosers : { &m_hotelChoosers, &m_routeChoosers }) {
        const auto found = choosers->find(name);
        if (found != choosers->end())
            return found->second;
    }
    return nullptr;
}

EditableValueSlider* CustomerPoiWidget::rangeBox(const QByteArray& name) const
{
    const auto found = m_rangeBoxes.find(name);
    return found == m_rangeBoxes.end() ? nullptr : found->second;
}

void CustomerPoiWidget::fillChoosers()
{
    // The flag decides which page's search a choice starts, so it must match the map passed with
    // it.
    fillPageChoosers(m_hotelChoosers, true);
    fillPageChoosers(m_routeChoosers, false);
}

// Replaces the entries of one page's boxes. Without a service the list is empty and each box keeps
// just "alles". Cutting the old connection first also keeps repeated refills from stacking
// connections, which would start several searches for one choice.
void CustomerPoiWidget::fillPageChoosers(const std::map<QByteArray, QComboBox*>& choosers, bool hotelPage)
{
    for (const auto& [name, box] : choosers) {
        const std::map<int, QString> entries
            = m_service ? m_service->chooserEntries(QString::fromLatin1(name), QByteArray()) : std::map<int, QString>();
        // Refilling searches nothing: the box is connected again at the end.
        disconnect(box, nullptr, this, nullptr);
        // This drops the selection too, so after a refill the box stands on "alles" whatever was
        // chosen before.
        box->clear();
        box->insertItem(0, tr("alles"));
        for (const auto& [id, text] : entries) {
            // Ascending: after the last entry whose text sorts before this one.
            int position = 1;
            // Searches from the end and leaves out index 0, so "alles" stays on top. With "Berlin"
            // at 1 and "Dresden" at 2, "Celle" passes "Dresden", stops at "Berlin" and goes in at
            // 2. If no text sorts before the new one, position stays 1. Equal texts do not stop
            // the search, so of two equal ones the higher id comes first.
            for (int at = box->count() - 1; at >= 1; --at) {
                if (QString::localeAwareCompare(box->itemText(at), text) < 0) {
                    position = at + 1;
                    break;
                }
            }
            box->insertItem(position, text, id);
        }
        // Connected only after the last insertion, because filling an empty box changes its
        // current index and would start a search.
        if (hotelPage)
            connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                qOverload<int>(&CustomerPoiWidget::searchHotels));
        else
            connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                qOverload<int>(&CustomerPoiWidget::searchRoutes));
    }
}

void CustomerPoiWidget::searchHotels(int)
{
    searchHotels();
}

void CustomerPoiWidget::searchHotels()
{
    m_hotelStatus->setText(tr("Suche läuft ..."));
    if (!m_service)
        return;
    const QByteArray text = m_hotelSearch->text().toUtf8();
    std::map<QByteArray, int> parameters = chooserParameters(m_hotelChoosers);
    // Fixed for this page and not taken from a chooser; searchRoutes sends 1000 under the same
    // key.
    parameters["category"] = 1;
    // With the group unchecked two null dates are passed, whatever the date fields still show.
    if (m_bookingPeriod->isChecked())
        m_service->requestHotelSearch(text, parameters, m_bookingDates->startDate(), m_bookingDates->endDate());
    else
        m_service->requestHotelSearch(text, parameters, QDate(), QDate());
}

void CustomerPoiWidget::searchRoutes(int)
{
    searchRoutes();
}

void CustomerPoiWidget::searchRoutes()
{
    m_routeStatus->setText(tr("Suche läuft ..."));
    if (!m_service)
        return;
    const QByteArray text = m_routeSearch->text().toUtf8();
    std::map<QByteArray, int> parameters = chooserParameters(m_routeChoosers);
    parameters["category"] = 1000;
    std::map<QByteArray, int> ranges;
    // All range boxes are sent, untouched ones with their limits. Rounding matters because the
    // value is a floating-point number: 119.9999 becomes 120, where a bare cast would cut it to
    // 119.
    for (const auto& [name, box] : m_rangeBoxes)
        ranges[name] = static_cast<int>(std::lround(box->value()));
    m_service->requestRouteSearch(text, parameters, ranges);
}

// One signal ends both kinds of search, so both pages get the same status. The service's own
// failure text comes first, and a general one stands in when that is empty.
void CustomerPoiWidget::showPois()
{
    // The engine is held by a QPointer, which turns null when the engine is destroyed before the
    // panel.
    if (m_engine && m_engine->camController())
        m_engine->camController()->requestRedraw();
    // A search that got no answer says so: an empty result would look like
    // a search without hits.
    QString status = tr("Suche abgeschlossen.");
    if (m_service && m_service->lastSearchFailed()) {
        status = m_service->lastSearchFailureText();
        if (status.isEmpty())
            status = tr("Suche fehlgeschlagen.");
    }
    m_hotelStatus->setText(status);
    m_routeStatus->setText(status);
}

void CustomerPoiWidget::retranslate()
{
    for (const auto& apply : m_retranslators)
        apply();
    // Entry 0 is renamed in place, so the selection and the other entries stay and no search
    // starts.
    for (const auto* choosers : { &m_hotelChoosers, &m_routeChoosers }) {
        for (const auto& entry : *choosers)
            entry.second->setItemText(0, tr("alles"));
    }
}

// Handles Qt's own language event, which renews fixed texts only; the chooser entries come from
// the service and follow in languageChanged.
void CustomerPoiWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QTabWidget::changeEvent(event);
}

void CustomerPoiWidget::languageChanged(LanguageManagement::LanguageId)
{
    // The choices go back to "alles" here, but the refill itself starts no search.
    fillChoosers();
    if (m_service)
        m_service->processPoiList();
}
