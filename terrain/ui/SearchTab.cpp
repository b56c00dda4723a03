#include "terrain/ui/SearchTab.h"

#include "config/IniParameter.h"
#include "foundation/Environment.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/PellnauRequest.h"
#include "terrain/search/RequestThread.h"
#include "terrain/search/SHPGeoRssFile.h"
#include "terrain/search/SHPObjectIconDownloader.h"
#include "terrain/search/SearchImport.h"
#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultTabWidget.h"
#include "terrain/search/SearchResultView.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/GastronomyRequestWidget.h"
#include "terrain/ui/HostRequestWidget.h"
#include "terrain/ui/RouteRequestWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

using GeoDataImport::RequestThread;
using ini_parameters::IniParameter;

namespace {

const IniParameter<std::string> searchHostImage("SEARCH/HOST_IMAGE", "host.jpg");
const IniParameter<std::string> searchGastronomyImage("SEARCH/GASTRONOMY_IMAGE", "gastronomy.jpg");
const IniParameter<std::string> searchRouteImage("SEARCH/ROUTE_IMAGE", "route.jpg");
const IniParameter<std::string> searchBaseUrl("SEARCH/BASE_URL", "http://127.0.0.1/RSS.ashx");
const IniParameter<std::string> searchExperience("SEARCH/EXPERIENCE", "wendrach");
const IniParameter<std::string> searchBoundingBox("SEARCH/BOUNDING_BOX");
const IniParameter<std::string> searchCssFile("SEARCH/HTML_CSS_FILE", "");

QString searchTabText(const char* text)
{
    return QCoreApplication::translate("SearchTab", text);
}

// "(west, south, east, north)": four numbers in parentheses, separated by
// one character each.
bool parseSearchBoundingBox(const std::string& text, float box[4])
{
    static const QRegularExpression form(QStringLiteral(
        "^\\s*\\(\\s*([-+0-9.eE]+)\\s*.\\s*([-+0-9.eE]+)\\s*.\\s*([-+0-9.eE]+)\\s*.\\s*([-+0-9.eE]+)\\s*\\)\\s*$"));
    const QRegularExpressionMatch match = form.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        box[i] = match.captured(i + 1).toFloat(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

SearchTab::SearchTab(QWidget* parent, std::function<HeightQuery*()> heights)
    : QWidget(parent)
    , m_heights(std::move(heights))
    , m_htmlFolder(joinPath(getAppDataDirectory(), "html/"))
{
    auto* layout = new QVBoxLayout(this);
    m_icons = std::make_unique<GeoDataImport::SHPObjectIconDownloader>(m_htmlFolder);

    m_tabs = new CheckableTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("searchForms"));
    m_tabs->setTabPosition(QTabWidget::West);
    auto* hosts = new HostRequestWidget(m_tabs);
    auto* gastronomy = new GastronomyRequestWidget(m_tabs);
    m_routeForm = new RouteRequestWidget(m_tabs);
    m_forms = { hosts, gastronomy, m_routeForm };
    const std::string images[kForms] = { searchHostImage.get(), searchGastronomyImage.get(), searchRouteImage.get() };
    for (int i = 0; i < kForms; ++i) {
        const QIcon icon(ImageLoader::loadPixmap(images[i]));
        if (i == 0 && !icon.availableSizes().isEmpty())
            m_tabs->setIconSize(icon.availableSizes().first());
        m_tabs->addCheckableTab(m_forms[std::size_t(i)], icon, QString());
        connect(m_forms[std::size_t(i)], SIGNAL(searchButtonClicked(int)), this, SLOT(newSearch(int)));
        connect(m_tabs, SIGNAL(currentChanged(int)), m_forms[std::size_t(i)], SLOT(update()));
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, &SearchTab::currentTabChanged);

    auto* row = new QHBoxLayout;
    row->addWidget(m_tabs);
    layout->addLayout(row, 2);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("searchResults"));
    layout->addWidget(m_pages, 3);

    m_layer = std::make_unique<GeoDataImport::SHPGeoRssFile>(nullptr);
    GeoDataImport::PellnauRequest::setBaseUrl(searchBaseUrl.get());
    GeoDataImport::PellnauRequest::setExperience(searchExperience.get());

    for (int i = 0; i < kForms; ++i) {
        auto* view = new GeoDataImport::SearchResultView;
        m_pages->addWidget(new GeoDataImport::SearchResultTabWidget(view));
    }
}

SearchTab::~SearchTab()
{
    // The searches first (each waits for its thread), then the rows, then
    // the objects, then the items they refer to.
    for (auto& thread : m_threads)
        thread.reset();
    m_retired.clear();
    for (std::size_t i = 0; i < kForms; ++i) {
        resultPage(int(i))->view()->model()->clear();
        dropObjects(i);
    }
}

GeoDataImport::SearchResultTabWidget* SearchTab::resultPage(int index) const
{
    return static_cast<GeoDataImport::SearchResultTabWidget*>(m_pages->widget(index));
}

RequestThread* SearchTab::currentThread(int index) const
{
    return m_threads[std::size_t(index)].get();
}

void SearchTab::currentTabChanged(int index)
{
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
    thread->cancel();
    RequestThread* raw = thread.get();
    m_retired.push_back(std::move(thread));
    auto drop = [this, raw] {
        for (auto it = m_retired.begin(); it != m_retired.end(); ++it) {
            if (it->get() == raw) {
                m_retired.erase(it);
                return;
            }
        }
    };
    if (raw->isRunning())
        connect(raw, &QThread::finished, this, drop, Qt::QueuedConnection);
    else
        drop();
}

bool SearchTab::startSearch(unsigned tabIndex, int quality)
{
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
    if (!parseSearchBoundingBox(boxText, box)) {
        page->showStatus(searchTabText("Suche nicht möglich: das Suchgebiet \"%1\" ist ungültig.").arg(QString::fromStdString(boxText)));
        return false;
    }
    std::unique_ptr<GeoDataImport::Request> request(form->createRequest());
    auto* partnerRequest = dynamic_cast<GeoDataImport::PellnauRequest*>(request.get());
    if (!partnerRequest) {
        page->showStatus(form->inputProblem());
        return false;
    }
    partnerRequest->setBoundingBox(box[0], box[1], box[2], box[3]);
    partnerRequest->setMinQuality(quality);
    if (quality < 100)
        page->showSearchStarted();

    auto thread = std::make_unique<RequestThread>(this);
    HeightQuery* heights = m_heights ? m_heights() : nullptr;
    const bool ready = thread->setup(heights, { request.release() }, form->red(), form->green(), form->blue(), tabIndex,
        form->acceptsPointResults());
    if (!ready) {
        page->showStatus(thread->search().statusText());
        return false;
    }
    retire(std::move(m_threads[tabIndex]));
    m_quality[tabIndex] = quality;
    m_threads[tabIndex] = std::move(thread);
    m_threads[tabIndex]->start();
    return true;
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
    for (shp::SHPObject* object : m_objects[form]) {
        m_icons->forgetObject(object);
        m_layer->removeObject(object);
        delete object;
    }
    m_objects[form].clear();
    m_items[form].clear();
}

void SearchTab::resultAvailable(RequestThread* thread)
{
    if (!thread)
        return;
    // Only the form's current search counts; a replaced one was cancelled
    // and is deleted when its thread ends.
    std::size_t i = kForms;
    for (std::size_t f = 0; f < kForms; ++f) {
        if (m_threads[f].get() == thread)
            i = f;
    }
    if (i == kForms) {
        for (std::size_t f = 0; f < kForms; ++f)
            resultPage(int(f))->resultAmountChanged();
        return;
    }
    std::unique_ptr<RequestThread> done = std::move(m_threads[i]);
    done->wait();
    GeoDataImport::SearchImport& search = done->search();
    search.writePages(m_htmlFolder, std::string(), searchCssFile.get());
    std::vector<GeoDataImport::MapItem*> items = search.takeItems();

    GeoDataImport::SearchResultTabWidget* page = resultPage(int(i));
    GeoDataImport::SearchResultModel* model = page->view()->model();
    model->clear();
    dropObjects(i);
    for (GeoDataImport::MapItem* item : items) {
        std::unique_ptr<GeoDataImport::MapItem> owned(item);
        if (item->type != GeoDataImport::Point && item->type != GeoDataImport::Line)
            continue;
        if (item->type == GeoDataImport::Point && !done->acceptsPoints())
            continue;
        shp::SHPObject* object = m_layer->createObject(item);
        if (!object)
            continue;
        m_items[i].push_back(std::move(owned));
        m_objects[i].push_back(object);
        model->addObject(object);
        m_icons->requestIcon(object);
        object->show();
    }
    const bool failed = search.failed();
    const QString problem = search.statusText();
    const int quality = m_quality[i];
    done.reset();
    if (failed) {
        page->showStatus(problem);
        return;
    }
    if (quality < 100 && startSearch(unsigned(i), 100))
        return;
    page->resultAmountChanged();
}
