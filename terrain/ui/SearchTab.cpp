/*
 * Takes a search from the form's button to drawn objects and listed rows. Form, result page,
 * thread, quality, objects and items of one search share the same index, which ties the separate
 * arrays together. startSearch() puts a thread into the form's slot, the finished event leads to
 * resultAvailable(), and that empties the slot, replaces the form's objects and may start the next
 * round. Courses of tours can arrive later and find their object by its local id. Rows and objects
 * are linked by plain pointers, so whatever deletes objects has to clear the rows first.
 */
#include "terrain/ui/SearchTab.h"

#include "terrain/imagery/ImageryWidgets.h"

#include "config/IniParameter.h"
#include "foundation/Environment.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/PellnauLineDataHandler.h"
#include "terrain/search/PellnauRequest.h"
#include "terrain/search/RequestThread.h"
#include "terrain/search/SHPGeoRssFile.h"
#include "terrain/search/SHPObjectGeoRSSDataPort.h"
#include "terrain/search/SHPObjectIconDownloader.h"
#include "terrain/search/SearchImport.h"
#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultTabWidget.h"
#include "terrain/search/SearchResultView.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/GastronomyRequestWidget.h"
#include "terrain/ui/HostRequestWidget.h"
#include "terrain/ui/RouteRequestWidget.h"
#include "terrain/widget/EngineView.h"

#include "config/INIFile.h"
#include "config/Tokenize.h"
#include "engine/heights/HeightQuery.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QIcon>
#include <QPixmap>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

using GeoDataImport::RequestThread;
using ini_parameters::IniParameter;

namespace {

const IniParameter<std::string> searchHostImage("SEARCH/HOST_IMAGE", "host.jpg");
const IniParameter<std::string> searchGastronomyImage("SEARCH/GASTRONOMY_IMAGE", "gastronomy.jpg");
const IniParameter<std::string> searchRouteImage("SEARCH/ROUTE_IMAGE", "route.jpg");
const IniParameter<std::string> searchBaseUrl("SEARCH/BASE_URL", "http://127.0.0.1/RSS.ashx");
const IniParameter<std::string> searchExperience("SEARCH/EXPERIENCE", "wendrach");
// Declared without a default; startSearch() reads it inside a try and puts a failure on the result
// page.
const IniParameter<std::string> searchBoundingBox("SEARCH/BOUNDING_BOX");
const IniParameter<std::string> searchCssFile("SEARCH/HTML_CSS_FILE", "");
const IniParameter<std::string> searchLineService("SEARCH/ROUTE_LINE_WEBSERVICE", "");
const IniParameter<std::string> searchCategoryName("SEARCH/CATEGORY_NAME");
const IniParameter<std::string> searchCategoryColor("SEARCH/CATEGORY_COLOR");
const IniParameter<std::string> searchHostDeactivate("SEARCH/HOST_DEACTIVATE_ITEM");
const IniParameter<std::string> searchGastronomyDeactivate("SEARCH/GASTRONOMY_DEACTIVATE_ITEM");
const IniParameter<std::string> searchRouteDeactivate("SEARCH/ROUTE_DEACTIVATE_ITEM");
const IniParameter<std::string> searchIconCategory("SEARCH/POI_ICON_CATEGORY");
const IniParameter<std::string> searchIconFile("SEARCH/POI_ICON_FILENAME");
const IniParameter<float> searchIconHeight("SEARCH/POI_ICON_HEIGHT", 20.0f);
const IniParameter<float> searchTextSize("SEARCH/POI_TEXT_SIZE", 25.0f);
const IniParameter<double> searchHighlightScale("SEARCH/POI_TEXT_HIGHLIGHT_SCALE", 1.25);

QString searchTabText(const char* text)
{
    return QCoreApplication::translate("SearchTab", text);
}

// "(west, south, east, north)": four numbers in parentheses, separated by
// one character each.
bool parseSearchBoundingBox(const std::string& text, float box[4])
{
    // The number groups are loose on purpose of the later conversion: "1-2" passes as a group here
    // and is refused by toFloat(). "(7.5, 47.2, 8.1, 47.9)" gives the box 7.5, 47.2, 8.1, 47.9,
    // and "(7.5;47.2;8.1;47.9)" gives the same.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*\\(\\s*([-+0-9.eE]+)\\s*.\\s*([-+0-9.eE]+)\\s*.\\s*([-+0-9.eE]+)\\s*.\\s*([-+0-9.eE]+)\\s*\\)\\s*$"));
    const QRegularExpressionMatch match = form.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return false;
    // Group 0 is the whole match, hence i + 1. When a later number fails, the earlier ones are
    // already in the box, so a caller must not use it after false.
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        box[i] = match.captured(i + 1).toFloat(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// A list setting's elements; a missing list is empty.
std::vector<std::string> searchList(const IniParameter<std::string>& key)
{
    return ini_parameters::getParameterList(INIFile::instance(), key, std::string(), 0);
}

std::wstring searchWide(const std::string& text)
{
    // The bytes of the setting are decoded as UTF-8, giving wide strings that can be compared with
    // the category names of an item.
    return QString::fromStdString(text).toStdWString();
}

std::wstring searchLower(const std::wstring& text)
{
    // Qt lowers letters by Unicode and not by the C locale, so "GASTHÄUSER" and "gasthäuser"
    // become the same key.
    return QString::fromStdWString(text).toLower().toStdWString();
}

} // namespace

SearchTab::SearchTab(QWidget* parent, EngineView* engineWidget, shp::SHPShapefileRenderer* layerContext)
    : QWidget(parent)
    , m_engine(engineWidget)
    , m_htmlFolder(joinPath(getAppDataDirectory(), "html/"))
{
    // The forms and the results are taller than the explorer's upper part
    // at the window's default size: they scroll rather than lying over
    // each other.
    QVBoxLayout* layout = imagery::scrollingContent(this, QStringLiteral("searchScroll"));
    // The downloader works in the same folder into which resultAvailable() writes the result
    // pages.
    m_icons = std::make_unique<GeoDataImport::SHPObjectIconDownloader>(m_htmlFolder);

    m_tabs = new CheckableTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("searchForms"));
    m_tabs->setTabPosition(QTabWidget::West);
    auto* hosts = new HostRequestWidget(m_tabs);
    auto* gastronomy = new GastronomyRequestWidget(m_tabs);
    m_routeForm = new RouteRequestWidget(m_tabs);
    // This order is the index used throughout: the tour form has to stay at position 2 to match
    // kTourForm, and the pictures, tab names and switch-off lists are given in the same order.
    m_forms = { hosts, gastronomy, m_routeForm };
    const std::string images[kForms] = { searchHostImage.get(), searchGastronomyImage.get(), searchRouteImage.get() };
    for (int i = 0; i < kForms; ++i) {
        const QIcon icon(ImageLoader::loadPixmap(images[i]));
        // The first form's picture sets the icon size for the whole tab bar, so the other pictures
        // are shown at that size too.
        if (i == 0 && !icon.availableSizes().isEmpty())
            m_tabs->setIconSize(icon.availableSizes().first());
        m_tabs->addCheckableTab(m_forms[std::size_t(i)], icon, QString());
        if (icon.isNull())
            logging::warning(logging::Normal)
                << "search form " << i << ": no tab picture " << images[i] << ", the tab shows its name";
        SearchRequestWidget* form = m_forms[std::size_t(i)];
        // The number the form sends is its position in the tab stack, which equals the form index
        // because the tabs are added in that order.
        connect(form, QOverload<int>::of(&SearchRequestWidget::searchButtonClicked), this, &SearchTab::newSearch);
        connect(m_tabs, &QTabWidget::currentChanged, form, QOverload<>::of(&QWidget::update));
    }
    // Has to come before the height is measured below, since a name in place of a picture changes
    // the size the tab bar asks for.
    nameTabsWithoutPicture();
    // Connected after the tabs are added: inserting the first page emits currentChanged, and the
    // slot would then use m_pages, which is created further down.
    connect(m_tabs, &QTabWidget::currentChanged, this, &SearchTab::currentTabChanged);
    connect(m_tabs, QOverload<int, bool>::of(&CheckableTabWidget::tabChecked), this, &SearchTab::searchTabChanged);
    connect(m_routeForm, &RouteRequestWidget::filterChanged, this, &SearchTab::tourFilterChanged);

    // The forms keep the height they ask for: the results below share what
    // is left (a search's results must not squeeze the date fields to
    // strips). The tab widget's own hint bounds its bar to 200 pixels and
    // scrolls the rest; the forms' names stand whole along the side, with
    // their boxes, all at once.
    const int frame = m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_tabs);
    m_tabs->setMinimumHeight(std::max(m_tabs->sizeHint().height(), m_tabs->tabBar()->sizeHint().height() + 2 * frame));
    auto* row = new QHBoxLayout;
    row->addWidget(m_tabs);
    layout->addLayout(row, 2);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("searchResults"));
    // With stretch 2 above and 3 here, 500 pixels are split into about 200 and 300, unless the
    // forms' minimum height claims more.
    layout->addWidget(m_pages, 3);

    m_layer = std::make_unique<GeoDataImport::SHPGeoRssFile>(layerContext);
    // Base URL and experience are set on the class, so they hold for its requests in general. They
    // are read once here, while the bounding box is read anew for each search.
    GeoDataImport::PellnauRequest::setBaseUrl(searchBaseUrl.get());
    GeoDataImport::PellnauRequest::setExperience(searchExperience.get());
    // Selections come from everyone else, not from here.
    shp::SHPSelectionEventDispatcher::instance().addListener(this, false);

    m_lines = std::make_unique<GeoDataImport::PellnauLineDataHandler>(searchLineService.get(), searchExperience.get());
    connect(m_lines.get(), &GeoDataImport::PellnauLineDataHandler::dataAvailable, this, &SearchTab::lineDataAvailable);

    for (int i = 0; i < kForms; ++i) {
        // The pages are added in form order without a gap, so page i shows the results of form i.
        auto* view = new GeoDataImport::SearchResultView;
        m_pages->addWidget(new GeoDataImport::SearchResultTabWidget(view));
        connect(view->listView(), &QAbstractItemView::doubleClicked, this, &SearchTab::flyToCurrentResultItem);
        connect(view->listView(), &QAbstractItemView::clicked, this, &SearchTab::selectResultItem);
    }
    // A broken table setting costs its table, not the panel.
    try {
        // The colours are read first, then the switch-off lists, then the icons. An exception
        // therefore leaves the tables before it filled and the ones after it empty, and searches
        // still run with the form's colour and without table icons.
        readTables();
    } catch (const std::exception& error) {
        logging::error() << "search panel: " << error.what();
    }
}

void SearchTab::readTables()
{
    // Category colours: each name element a ";"-separated group of names.
    const std::vector<std::string> names = searchList(searchCategoryName);
    const std::vector<std::string> colors = searchList(searchCategoryColor);
    // Names and colours are paired by position, and surplus entries of the longer list are
    // ignored. A first name element "Hotel;Pension" gives both names the first colour; a name that
    // occurs in two groups keeps the later one.
    for (std::size_t i = 0; i < std::min(names.size(), colors.size()); ++i) {
        const shp::RGBA c = shp::hexStringToColor(colors[i]);
        std::vector<std::string> tokens;
        tokenize(names[i], ";", tokens);
        for (const std::string& token : tokens)
            m_colors[searchWide(token)] = { c.x, c.y, c.z, 1.0f };
    }

    const IniParameter<std::string>* deactivate[kForms]
        = { &searchHostDeactivate, &searchGastronomyDeactivate, &searchRouteDeactivate };
    for (std::size_t form = 0; form < std::size_t(kForms); ++form) {
        for (const std::string& path : searchList(*deactivate[form]))
            m_deactivation[form].push_back({ path, false });
    }

    // Icons by category, without regard to letter case. A file list shorter
    // than the category list leaves the rest without icon (and says so).
    const std::vector<std::string> categories = searchList(searchIconCategory);
    std::vector<std::string> files = searchList(searchIconFile);
    if (files.size() < categories.size()) {
        logging::error() << "no default value available for INI parameter '" << searchIconFile.key()
                         << "': " << categories.size() - files.size() << " icon categories have no icon file";
        // The loop below reads files[i] for each category, so the list must be as long as the
        // category list. With three categories and one file, the second and third get an empty
        // name; surplus files are not read.
        files.resize(categories.size());
    }
    // Heights and text sizes are requested with the category count, because the loop below indexes
    // both lists up to it.
    const std::vector<float> heights
        = ini_parameters::getParameterList(INIFile::instance(), searchIconHeight, categories.size());
    const std::vector<float> sizes
        = ini_parameters::getParameterList(INIFile::instance(), searchTextSize, categories.size());
    for (std::size_t i = 0; i < categories.size(); ++i) {
        std::vector<std::string> tokens;
        tokenize(categories[i], ";", tokens);
        // A token that occurs again, even in other letter case, overwrites the earlier entry as a
        // whole: size, height and icon.
        for (const std::string& token : tokens)
            m_iconTable[searchLower(searchWide(token))] = IconEntry { sizes[i], heights[i], files[i] };
    }
}

HeightQuery* SearchTab::heights() const
{
    // A source that has been set replaces the engine's heights even when it returns null. Without
    // one, the QPointer also covers a view that was destroyed before the panel.
    if (m_heightSource)
        return m_heightSource();
    return m_engine ? m_engine->heightQuery() : nullptr;
}

bool SearchTab::tourBoxChecked() const
{
    return m_routeForm->wayPointBox()->isChecked();
}

SearchTab::~SearchTab()
{
    // Leaves the dispatcher before anything is taken apart, so that no selection reaches a panel
    // whose rows and objects are going.
    shp::SHPSelectionEventDispatcher::instance().removeListener(this);
    // The searches first (each waits for its thread), then the rows, then
    // the objects, then the items they refer to.
    for (auto& thread : m_threads)
        thread.reset();
    m_retired.clear();
    // The result pages are child widgets, which QWidget's destructor deletes after this class's
    // members are gone. Their rows have to be cleared here, or they would outlive the objects they
    // point to.
    for (std::size_t i = 0; i < kForms; ++i) {
        resultPage(int(i))->view()->model()->clear();
        dropObjects(i);
    }
}

GeoDataImport::SearchResultTabWidget* SearchTab::resultPage(int index) const
{
    // The unchecked cast holds because the constructor puts nothing but SearchResultTabWidget
    // pages into this stack. An index outside it gives null, which the callers here do not test
    // for.
    return static_cast<GeoDataImport::SearchResultTabWidget*>(m_pages->widget(index));
}

RequestThread* SearchTab::currentThread(int index) const
{
    return m_threads[std::size_t(index)].get();
}

void SearchTab::currentTabChanged(int index)
{
    // QTabWidget reports -1 when no page is current; the result page shown then stays.
    if (index >= 0 && index < m_pages->count())
        m_pages->setCurrentIndex(index);
}

void SearchTab::newSearch(int tabIndex)
{
    startSearch(unsigned(tabIndex), 20);
}

void SearchTab::retire(std::unique_ptr<RequestThread> thread)
{
    if (!thread)
        return;
    // A thread that has already stopped, or was not started, is deleted on the return below, as
    // the parameter owns it. One still running must not be, because its destructor would make the
    // GUI wait.
    thread->cancel();
    if (!thread->isRunning())
        return;
    // The cancelled download breaks off soon; the object goes once its
    // thread has ended, looked at from here rather than told by the
    // ending thread.
    m_retired.push_back(std::move(thread));
    // One timer serves the whole list. Zero stands for no timer, so a second retired search joins
    // the sweep that is already going.
    if (m_retiredSweep == 0)
        m_retiredSweep = startTimer(100);
}

void SearchTab::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_retiredSweep) {
        QWidget::timerEvent(event);
        return;
    }
    // Removing an entry deletes its thread object, which at this point has nothing left to wait
    // for.
    m_retired.remove_if([](const std::unique_ptr<RequestThread>& thread) { return thread->isFinished(); });
    // The id goes back to zero along with the timer; otherwise the next retired thread would find
    // a sweep noted that no longer runs.
    if (m_retired.empty()) {
        killTimer(m_retiredSweep);
        m_retiredSweep = 0;
    }
}

bool SearchTab::startSearch(unsigned tabIndex, int quality)
{
    // newSearch() converts a signed index, so -1 arrives as a very large number and this one
    // comparison refuses both ends.
    if (tabIndex >= unsigned(kForms))
        return false;
    SearchRequestWidget* form = m_forms[tabIndex];
    GeoDataImport::SearchResultTabWidget* page = resultPage(int(tabIndex));
    float box[4] = { 0, 0, 0, 0 };
    std::string boxText;
    try {
        boxText = searchBoundingBox.get();
    } catch (const std::exception& error) {
        page->showStatus(searchTabText("Suche nicht möglich: %1").arg(QString::fromLocal8Bit(error.what())));
        return false;
    }
    // This and the other checks come before the form's slot is touched, so a refused search leaves
    // the one still running, and the results shown, as they are.
    if (!parseSearchBoundingBox(boxText, box)) {
        page->showStatus(searchTabText("Suche nicht möglich: das Suchgebiet \"%1\" ist ungültig.").arg(QString::fromStdString(boxText)));
        return false;
    }
    std::unique_ptr<GeoDataImport::Request> request(form->createRequest());
    // The cast gives null both for a missing request and for one of another kind, which has no
    // bounding box or quality to set.
    auto* partnerRequest = dynamic_cast<GeoDataImport::PellnauRequest*>(request.get());
    if (!partnerRequest) {
        page->showStatus(form->inputProblem());
        return false;
    }
    partnerRequest->setBoundingBox(box[0], box[1], box[2], box[3]);
    partnerRequest->setMinQuality(quality);
    // The second round, with quality 100, starts silently, so the page keeps showing the results
    // of the first.
    if (quality < 100)
        page->showSearchStarted();

    auto thread = std::make_unique<RequestThread>(this);
    HeightQuery* terrainHeights = heights();
    // The line handler gets the same height source as the search, so that courses and result
    // objects refer to the same terrain.
    m_lines->setHeightQuery(terrainHeights);
    // release() gives the request away whether or not setup succeeds, so it must not be used after
    // this call. The form's colour and its choice about points travel with the thread and are read
    // back from it in resultAvailable().
    const bool ready = thread->setup(terrainHeights, { request.release() }, form->red(), form->green(), form->blue(), tabIndex,
        form->acceptsPointResults());
    if (!ready) {
        page->showStatus(thread->search().statusText());
        return false;
    }
    // The old thread is moved out before the new one is stored. Assigning straight over it would
    // delete a running thread and hold up the GUI until it ended. An empty slot passes null, which
    // retire() ignores.
    retire(std::move(m_threads[tabIndex]));
    m_quality[tabIndex] = quality;
    m_threads[tabIndex] = std::move(thread);
    m_threads[tabIndex]->start();
    return true;
}

void SearchTab::nameTabsWithoutPicture()
{
    // The names are just marked for translation here and looked up at each call, so a call after a
    // language change brings the new text.
    const char* const names[kForms] = { QT_TRANSLATE_NOOP("SearchTab", "Gastgeber"),
        QT_TRANSLATE_NOOP("SearchTab", "Gastronomie"), QT_TRANSLATE_NOOP("SearchTab", "Touren") };
    for (int i = 0; i < kForms && i < m_tabs->count(); ++i) {
        if (m_tabs->tabIcon(i).isNull())
            m_tabs->setTabText(i, searchTabText(names[i]));
    }
}

void SearchTab::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        nameTabsWithoutPicture();
    QWidget::changeEvent(event);
}

bool SearchTab::event(QEvent* event)
{
    if (event->type() == GeoDataImport::RequestFinishedEvent::kType) {
        resultAvailable(static_cast<GeoDataImport::RequestFinishedEvent*>(event)->thread());
        return true;
    }
    return QWidget::event(event);
}

void SearchTab::dropObjects(std::size_t form)
{
    // The set of tours without course, the icon downloader and the layer let go of the object
    // before it is deleted. The result model is not touched here, so the caller must have cleared
    // its rows. The items go last, since the objects' data ports refer to them.
    for (shp::SHPObject* object : m_objects[form]) {
        m_noCourse.erase(object);
        m_icons->forgetObject(object);
        m_layer->removeObject(object);
        delete object;
    }
    m_objects[form].clear();
    m_items[form].clear();
}

void SearchTab::styleObject(shp::SHPObject* object, const std::array<float, 4>& defaultColor, double highlightScale)
{
    auto* port = static_cast<GeoDataImport::SHPObjectGeoRSSDataPort*>(object->dataPort());
    // Both loops run backwards but decide differently. For the list "Hotel", "Wellness" with both
    // names in both tables, the icon of "Wellness" is set first and then replaced by that of
    // "Hotel", while the colour search stops at "Wellness". Without a hit the icon values stay
    // untouched and the colour is the default.
    const std::vector<std::wstring>& categories = port->item()->group;
    // From the back: the hit nearest the front is set last and wins.
    for (auto category = categories.rbegin(); category != categories.rend(); ++category) {
        const auto hit = m_iconTable.find(searchLower(*category));
        if (hit == m_iconTable.end())
            continue;
        port->setIcon(hit->second.icon);
        port->setSize(hit->second.size);
        port->setIconHeight(hit->second.iconHeight);
    }
    port->setTextScale(highlightScale);
    port->setFadeOutDistance(-1.0f);
    // From the back: the first hit, the one nearest the back, is the colour.
    std::array<float, 4> color = defaultColor;
    for (auto category = categories.rbegin(); category != categories.rend(); ++category) {
        const auto hit = m_colors.find(*category);
        if (hit != m_colors.end()) {
            color = hit->second;
            break;
        }
    }
    port->setColor(shp::RGBA(color[0], color[1], color[2], color[3]), 0);
}

void SearchTab::applyCourse(shp::SHPObject* object)
{
    auto* port = static_cast<GeoDataImport::SHPObjectGeoRSSDataPort*>(object->dataPort());
    if (m_lines->applyLineData(port->getLocalId(), port->getGeometryPort())) {
        port->setShowIcon(false); // the course is drawn instead
        return;
    }
    // Remembered even while the box is unchecked, so that checking it later can take the row out.
    // The object itself stays in m_objects, from which tourFilterChanged() lists it again.
    m_noCourse.insert(object);
    if (tourBoxChecked())
        resultPage(kTourForm)->view()->model()->removeObject(object);
}

void SearchTab::resultAvailable(RequestThread* thread)
{
    if (!thread)
        return;
    // Only the form's current search counts; a replaced one was cancelled
    // and is deleted when its thread ends.
    std::size_t i = kForms;
    // The pointer from the event is merely compared with the slots here; it is used only after a
    // match shows that the panel still holds that thread.
    for (std::size_t f = 0; f < kForms; ++f) {
        if (m_threads[f].get() == thread)
            i = f;
    }
    if (i == kForms) {
        for (std::size_t f = 0; f < kForms; ++f)
            resultPage(int(f))->resultAmountChanged();
        return;
    }
    // Taking the thread out empties the slot, so the second round started further down finds no
    // earlier search to retire.
    std::unique_ptr<RequestThread> done = std::move(m_threads[i]);
    // The search is read from the GUI thread from here on, so its own thread must have ended
    // first.
    done->join();
    GeoDataImport::SearchImport& search = done->search();
    if (search.failed()) {
        // A service that did not answer, or answered wrongly, is no empty
        // result: the pins of the search before stay, and the page says
        // what happened.
        const QString problem = search.statusText();
        // The search is part of the thread object, so its text had to be copied before this line.
        done.reset();
        resultPage(int(i))->showStatus(problem);
        return;
    }
    // The pages are written while the search still holds its items; the next line takes them away.
    search.writePages(m_htmlFolder, std::string(), searchCssFile.get());
    std::vector<GeoDataImport::MapItem*> items = search.takeItems();
    const double highlightScale = searchHighlightScale.get();
    // These are the colour values the form had when the search started, not what it may have been
    // given since.
    const std::array<float, 4> defaultColor { done->red(), done->green(), done->blue(), 1.0f };

    GeoDataImport::SearchResultTabWidget* page = resultPage(int(i));
    GeoDataImport::SearchResultModel* model = page->view()->model();
    model->clear();
    // The hovered object may be one of those deleted next, so the map must let go of it first.
    if (shp::SHPWidget* shapes = m_engine ? m_engine->shapeWidget() : nullptr)
        shapes->hoverObject(nullptr);
    // The objects of this form go, and with them their entries among the
    // tours without course (those of the other forms stay known).
    dropObjects(i);
    const bool onlyWithCourse = tourBoxChecked();
    for (GeoDataImport::MapItem* item : items) {
        // Owned from the start of the pass, so an item skipped by one of the conditions below is
        // deleted at once.
        std::unique_ptr<GeoDataImport::MapItem> owned(item);
        if (item->type != GeoDataImport::Point && item->type != GeoDataImport::Line)
            continue;
        if (item->type == GeoDataImport::Point && !done->acceptsPoints())
            continue;
        shp::SHPObject* object = m_layer->createObject(item);
        if (!object)
            continue;
        // A tour's course: appended now when it is held, else asked for
        // (lineDataAvailable follows).
        if (item->type == GeoDataImport::Line && !item->localId.empty() && m_lines->requestLineData(item->localId))
            applyCourse(object);
        styleObject(object, defaultColor, highlightScale);
        // applyCourse() may have just entered this object among the tours without course. A tour
        // whose course is still on its way is listed for now and loses its row later if none is
        // found.
        if (!onlyWithCourse || !m_noCourse.count(object))
            model->addObject(object);
        // The item is kept beside its object because the object's port reads from it;
        // dropObjects() ends both together.
        m_items[i].push_back(std::move(owned));
        m_objects[i].push_back(object);
        m_icons->requestIcon(object);
        object->show();
    }
    // Asked a second time because pages were written and items taken since the first check, and
    // copied because the reset below destroys the search.
    const bool failed = search.failed();
    const QString problem = search.statusText();
    const int quality = m_quality[i];
    done.reset();
    if (m_engine)
        m_engine->update();
    if (failed) {
        page->showStatus(problem);
        return;
    }
    // After the round with 20 this starts the one with 100 and leaves the final count to it. That
    // round comes back with 100, fails the comparison and ends the chain; a round that cannot
    // start also falls through to the count.
    if (quality < 100 && startSearch(unsigned(i), 100))
        return;
    page->resultAmountChanged();
}

void SearchTab::searchTabChanged(int index, bool state)
{
    if (index < 0 || index >= kForms)
        return;
    for (shp::SHPObject* object : m_objects[std::size_t(index)])
        object->setVisible(state);
    if (m_engine)
        m_engine->update();
    shp::SHPWidget* shapes = m_engine ? m_engine->shapeWidget() : nullptr;
    shp::SHPListView* tree = shapes ? shapes->listView() : nullptr;
    if (!tree)
        return;
    // The entries are looked up by their path at each change and no item pointer is kept, so a
    // path that is missing from the tree or names no check item is passed over.
    for (DeactivationEntry& entry : m_deactivation[std::size_t(index)]) {
            auto* item = dynamic_cast<shp::SHPListItem*>(shp::findListItem(tree, QString::fromStdString(entry.path)));
            if (!item || !item->isCheckItem())
            continue;
        if (state) {
            // Saved at every check, also when the tab already was checked.
            entry.savedState = item->isOn();
            item->setOn(false);
        } else {
            item->setOn(entry.savedState);
        }
    }
}

void SearchTab::tourFilterChanged()
{
    GeoDataImport::SearchResultModel* model = resultPage(kTourForm)->view()->model();
    if (tourBoxChecked()) {
        for (shp::SHPObject* object : m_noCourse)
            model->removeObject(object);
    } else {
        // Each tour object is offered to the model, including those still listed, in the order in
        // which the search returned them.
        for (shp::SHPObject* object : m_objects[kTourForm])
            model->addObject(object);
    }
}

void SearchTab::lineDataAvailable(std::string localId)
{
    // None when the result that asked for it was replaced meanwhile.
    shp::SHPObject* object = m_layer->findObject(localId);
    if (!object)
        return;
    // The same step as for a course already held, so a late answer without a course also removes
    // the row while the box is checked.
    applyCourse(object);
    if (m_engine)
        m_engine->update();
}

void SearchTab::selectResultItem(const QModelIndex& index)
{
    // The panel names itself as the sender, in keeping with its registration, which leaves out its
    // own selections.
    if (shp::SHPObject* object = GeoDataImport::SearchResultModel::objectAt(index))
        shp::SHPSelectionEventDispatcher::instance().dispatch(object, this, false);
}

void SearchTab::flyToCurrentResultItem(const QModelIndex& index)
{
    shp::SHPObject* object = GeoDataImport::SearchResultModel::objectAt(index);
    shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    shp::SHPObjectGeometryPort* geometry = port ? port->getGeometryPort() : nullptr;
    EngineView* terrain = m_engine;
    // A row without geometry, an object without shapefile or a panel without view makes the double
    // click do nothing.
    if (!geometry || !terrain || !object->shapefile())
        return;
    Vector3f p;
    geometry->getRepresentativePosition(p);
    // The position is in the coordinates of the shapefile, while the flight needs degrees, so it
    // is converted first; the converted z is passed on as the height.
    const Vector3d g = object->shapefile()->toWGS84(Vector3d(p.x, p.y, p.z));
    terrain->flyTo(GeodCoordd(g.x, g.y), g.z, kFlyToDistance);
}

void SearchTab::objectSelected(shp::SHPAbstractObject* selected)
{
    auto* object = dynamic_cast<shp::SHPObject*>(selected);
    if (!object)
        return;
    // A tour whose row the course box has removed is not found here, and then neither the page nor
    // the panel changes.
    for (int i = 0; i < kForms; ++i) {
        if (!resultPage(i)->view()->selectObject(object))
            continue;
        m_pages->setCurrentIndex(i);
        // If the panel is itself a page of a stack, it is brought to the front so that the
        // selected row can be seen.
        if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()))
            stack->setCurrentWidget(this);
        return;
    }
}
