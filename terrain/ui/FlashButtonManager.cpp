/*
 * Builds a row of checkable buttons from the configuration and lets each one prepare the shape
 * list and start a camera flight. The lists in the configuration are matched by index, and the
 * number of names read in the constructor fixes the number of buttons. A click, a default action
 * on a matching list item and FancyFlashButtonCaller all end in flyToDestination(), which changes
 * the list first and then calls flight(). Icons come from update jobs that are made anew on a
 * language change and given up in the destructor.
 */
#include "terrain/ui/FlashButtonManager.h"

#include "config/Conversions.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/heights/CollisionInfo.h"
#include "foundation/FileUpdateJob.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/QIconSetUpdateJob.h"
#include "terrain/ui/UiKeys.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

const char* const flashSection = "FLASH_BUTTONS/";

// A language-specific list: KEY_<lang>_0, ... (or KEY_<lang>), else the
// plain key's list.
std::vector<std::string> localizedList(const std::string& key)
{
    const INIFile& ini = INIFile::instance();
    std::vector<std::string> list = ini.getList(INIFile::localizedKey(flashSection + key));
    // The plain list replaces the localized one as a whole; a short localized list is not filled
    // up from it.
    if (list.empty())
        list = ini.getList(flashSection + key);
    return list;
}

std::string localizedText(const std::string& key, bool& present)
{
    const INIFile& ini = INIFile::instance();
    present = ini.hasKey(INIFile::localizedKey(flashSection + key)) || ini.hasKey(flashSection + key);
    return ini.getLocalizedString(flashSection + key);
}

// The icons of one button.
class ButtonIconSetUpdateJob : public QIconSetUpdateJob {
public:
    ButtonIconSetUpdateJob(std::string keyPrefix, QAbstractButton* button)
        : QIconSetUpdateJob(std::move(keyPrefix), iconSetJobType())
        , m_button(button)
    {
    }

protected:
    void apply(const QIcon& icon) override
    {
        // The registry can still hold the job when the button is gone; the QPointer is null then.
        if (m_button)
            m_button->setIcon(icon);
    }

private:
    QPointer<QAbstractButton> m_button;
};

} // namespace

FlashButtonManager::FlashButtonManager(
    AbstractTerrainEngineWidget* engineWidget, shp::SHPListView* listView, QWidget* parent)
    : QWidget(parent)
    , m_engineWidget(engineWidget)
    , m_group(new QButtonGroup(this))
{
    setObjectName("flashButtons");
    m_group->setExclusive(true);
    const INIFile& ini = INIFile::instance();
    const std::vector<std::string> names = localizedList("NAME");
    m_iconWidth = ini_parameters::IniParameter<unsigned>(std::string(flashSection) + "ICON_WIDTH", 32u).get();
    m_iconHeight = ini_parameters::IniParameter<unsigned>(std::string(flashSection) + "ICON_HEIGHT", 32u).get();
    // The width is a divisor in resizeEvent().
    if (m_iconWidth == 0)
        m_iconWidth = 1;
    for (const std::string& path : localizedList("SHAPE_ITEM_DOUBLECLICK_FLYTO"))
        m_doubleClickPaths.push_back(QString::fromStdString(path));
    if (m_doubleClickPaths.size() > names.size()) {
        logging::warning(logging::Important) << "To many entries for group FLASHBUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO";
        m_doubleClickPaths.resize(names.size());
    }
    // A short list is padded with empty paths, which execFlyTo() never matches.
    m_doubleClickPaths.resize(names.size());

    // A tenth more than the icon plus 2 pixels: 32 gives 37.2, cut to 37.
    setFixedHeight(int(m_iconHeight * 1.1 + 2));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const QString background = QString::fromStdString(
        ini.getStringOr(keys::windowBackgroundColor.key(), palette().color(QPalette::Window).name().toStdString()));
    // arg() fills the lowest-numbered marker present, so %2 works with a single argument.
    setStyleSheet(QStringLiteral("*[CustomBackgroundColor=\"true\"]{background-color: %2 }")
                      .arg(QColor(background).name()));
    setProperty("CustomBackgroundColor", true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString("flashButton%1").arg(i));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("CustomBackgroundColor", true);
        button->setStyleSheet("QToolButton { border: none; }");
        button->setMaximumSize(int(m_iconWidth), int(m_iconHeight));
        button->setIconSize(QSize(int(m_iconWidth), int(m_iconHeight)));
        m_group->addButton(button, int(i));
        layout->addWidget(button);
        // clicked also fires for the button already checked, so a flight can be repeated.
        // qOverload<> picks the slot without arguments; the int one would take the checked flag as
        // an id.
        connect(button, &QToolButton::clicked, this, qOverload<>(&FlashButtonManager::buttonClicked));
        m_buttons.push_back(button);
    }
    setListView(listView);
    setTextsAndIcons();
    // Has to follow setFixedHeight(), which also sets the minimum. A minimum width of 1 lets the
    // row become narrower than its full-size icons, and resizeEvent() then shrinks them.
    setMinimumSize(1, 1);
}

FlashButtonManager::~FlashButtonManager()
{
    releaseIconJobs();
}

void FlashButtonManager::setListView(shp::SHPListView* listView)
{
    if (m_listView)
        disconnect(m_listView.data(), &shp::SHPListView::execItemDefaultAction, this, &FlashButtonManager::execFlyTo);
    m_listView = listView;
    if (listView)
        connect(listView, &shp::SHPListView::execItemDefaultAction, this, &FlashButtonManager::execFlyTo);
}

void FlashButtonManager::releaseIconJobs()
{
    // The registry deletes the jobs it took; the request keeps them from
    // outliving their buttons.
    for (FileUpdateJob* job : m_iconJobs)
        if (job)
            FileUpdateJobRegistry::instance()->postRemoveJob(job);
    m_iconJobs.clear();
}

void FlashButtonManager::setTextsAndIcons()
{
    const std::vector<std::string> names = localizedList("NAME");
    bool present = false;
    const std::string iconName = localizedText("ICON", present);
    releaseIconJobs();
    const std::size_t count = std::min(names.size(), m_buttons.size());
    for (std::size_t i = 0; i < count; ++i) {
        m_buttons[i]->setText(QString::fromStdString(names[i]));
        auto* job = new ButtonIconSetUpdateJob(iconName + "_" + std::to_string(i), m_buttons[i]);
        job->execute(std::string());
        // A job without files could never run again; a refused one goes at once.
        if (job->fileNames().empty() || !FileUpdateJobRegistry::instance()->submitJob(job)) {
            delete job;
            job = nullptr;
        }
        // Null for a deleted job, which releaseIconJobs() skips.
        m_iconJobs.push_back(job);
    }
}

void FlashButtonManager::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        setTextsAndIcons();
    QWidget::changeEvent(event);
}

void FlashButtonManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_buttons.empty())
        return;
    // Four 32 by 32 buttons in a width of 100 get 100 / 4 - 2 = 23 pixels each, so the icons
    // shrink to 23 by 23 and the row to int(27.3) = 27.
    const double available = double(event->size().width()) / double(m_buttons.size()) - 2.0;
    const double w = std::min(double(m_iconWidth), available);
    const double h = std::min(double(m_iconHeight), w * m_iconHeight / m_iconWidth);
    for (QToolButton* button : m_buttons)
        button->setIconSize(QSize(int(w), int(h)));
    setFixedHeight(int(h * 1.1 + 2));
}

void FlashButtonManager::buttonClicked()
{
    const int id = m_group->checkedId();
    if (id >= 0)
        buttonClicked(id);
}

void FlashButtonManager::buttonClicked(int id)
{
    flyToDestination(id);
}

// Works with a null list view as well: the list steps are then skipped and flight() is still
// called. The lists are read at each call, so a language switch applies to the next click.
void FlashButtonManager::flyToDestination(int index)
{
    const std::vector<std::string> open = localizedList("SHAPE_ITEM_OPEN");
    const std::vector<std::string> checked = localizedList("SHAPE_ITEM_CHECKED");
    bool closePresent = false;
    const std::string close = localizedText("SHAPE_ITEM_CLOSE", closePresent);

    // A missing close entry means no branch to collapse.
    if (m_listView && closePresent && !close.empty())
        if (QTreeWidgetItem* branch = shp::findListItem(m_listView.data(), QString::fromStdString(close)))
            for (int i = 0; i < branch->childCount(); ++i)
                branch->child(i)->setExpanded(false);
    // Comes after the collapsing, so a target inside the closed branch is opened again.
    if (m_listView && index >= 0 && std::size_t(index) < open.size())
        if (QTreeWidgetItem* item = shp::findListItem(m_listView.data(), QString::fromStdString(open[std::size_t(index)]))) {
            m_listView->scrollToItem(item);
            for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
                up->setExpanded(true);
            item->setExpanded(true);
        }
    const std::size_t n = m_buttons.size();
    // The list is read in rows of n entries: with 3 buttons, button 1 takes entries 1, 4, 7 and so
    // on, each holding paths split by semicolons. Layers are switched on and never off here. n
    // must not be 0, or the loop would not advance.
    if (m_listView && n > 0 && index >= 0)
        for (std::size_t row = std::size_t(index); row < checked.size(); row += n)
            for (const QString& path :
                QString::fromStdString(checked[row]).split(';', Qt::SkipEmptyParts)) {
                auto* item = dynamic_cast<shp::SHPListItem*>(shp::findListItem(m_listView.data(), path));
                if (item && item->isCheckItem())
                    item->setOn(true);
            }
    flight(index);
}

// Returns false and leaves out untouched when the index has no position; the other values have
// defaults, so a position alone is enough for a flight.
bool FlashButtonManager::destination(int index, Destination& out)
{
    const INIFile& ini = INIFile::instance();
    std::vector<Vector3d> positions, rotations;
    ini.getVector3dList(positions, std::string(flashSection) + "FLYTO_POSITION");
    if (index < 0 || std::size_t(index) >= positions.size())
        return false;
    ini.getVector3dList(rotations, std::string(flashSection) + "FLYTO_ROTATION");
    // Missing rotations become zero; a longer list keeps its length, so index i is valid in it
    // either way.
    rotations.resize(std::max(rotations.size(), positions.size()), Vector3d(0.0, 0.0, 0.0));
    const std::vector<float> distances = ini_parameters::getParameterList(ini,
        ini_parameters::IniParameter<float>(std::string(flashSection) + "FLYTO_DISTANCE", 500.0f), rotations.size());
    const std::size_t i = std::size_t(index);
    out.position = GeodCoordd(positions[i].x, positions[i].y);
    // Angles are configured in degrees, with y the elevation and z the heading; x is not used.
    out.elevation = degreesToRadians(rotations[i].y);
    out.heading = degreesToRadians(rotations[i].z);
    out.distance = distances[i];
    return true;
}

void FlashButtonManager::flight(int index)
{
    Destination place;
    if (!destination(index, place))
        return;
    QtCamController* controller = m_engineWidget ? m_engineWidget->camController() : nullptr;
    CollisionInfo* collision = controller ? controller->modeCollisionInfo() : nullptr;
    // Checked before the modes are created, so nothing has to be freed on this return. A found
    // collision object also means that m_engineWidget and controller are not null below.
    if (!collision) {
        logging::warning(logging::Important)
            << "fly-to button " << index << ": the navigation mode has no collision object";
        return;
    }
    const double d = place.distance;
    const Vector3d target = collision->groundPoint(m_engineWidget->getDatum().toCartesian(place.position, 0.0));
    // At an elevation of 30 degrees and a distance of 500 the third argument is 0.5 * 500 = 250.
    auto* flyTo = new FlyToControlMode(collision, target, std::sin(place.elevation) * d, d, 0);
    auto* poi = new FlyToPoiControlMode(collision, collision, place.position, place.elevation, place.heading);
    // A temporary mode still running is ended first, and currentMode() is asked again afterwards
    // for the mode to pass on.
    if (controller->currentMode() && controller->currentMode()->isTemporary())
        controller->finishMode(true);
    controller->pushMode(flyTo, controller->currentMode(), poi);
}

QString FlashButtonManager::doubleClickPath(const shp::SHPListItem* item)
{
    if (!item)
        return QString();
    QString path;
    // Built from the item up to the root by prepending: B below A first gives /B, then /A/B.
    for (const QTreeWidgetItem* at = item; at; at = at->parent())
        path = "/" + at->text(0) + path;
    return path;
}

void FlashButtonManager::execFlyTo(shp::SHPListItem* item)
{
    const QString path = doubleClickPath(item);
    for (std::size_t k = 0; k < m_doubleClickPaths.size() && k < m_buttons.size(); ++k)
        if (m_doubleClickPaths[k] == path && !path.isEmpty()) {
            // click() and not flyToDestination(), so that the button is checked as well. The first
            // match wins.
            m_buttons[k]->click();
            return;
        }
}

FancyFlashButtonCaller::FancyFlashButtonCaller(FlashButtonManager* row, int index, QObject* parent)
    : QObject(parent)
    , m_row(row)
    , m_index(index)
{
}

void FancyFlashButtonCaller::trigger()
{
    // Goes past the button, so the row's checked button stays as it is.
    if (m_row)
        m_row->flyToDestination(m_index);
}
