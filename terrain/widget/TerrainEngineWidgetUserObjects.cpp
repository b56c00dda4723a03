// The user's own objects at start-up: the manager over the per-user data
// folder, the icon builder of picture points and the adapter that shows
// the objects in the shape list; and their release with the widget, which
// writes the user shapefiles back first.
//
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/INIFile.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/shell/ShellHooks.h"
#include "terrain/userobjects/UserGeoObjectManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

namespace {

// The box of a failed opening, with the folder in its text.
void showUserObjectsError(const char* text, const QString& folder)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("TerrainEngineWidget", "Fehler..."),
        QCoreApplication::translate("TerrainEngineWidget", text).arg(folder), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("userObjectsError"));
    runDialog(box);
}

} // namespace

void TerrainEngineWidget::initUserGeoObjects(QObject* owner)
{
    if (!m_userObjectManager && !m_ownUserObjects) {
        const QString folder = QString::fromStdString(getAppDataDirectory());
        QDir().mkpath(folder);
        QDir(folder).mkpath(QStringLiteral("html"));
        const INIFile& ini = INIFile::instance();
        const std::string reference = ini.getStringOr("USER_SPATIAL_REFERENCE", "");
        m_iconBuilder = new ugo::QtIconBuilder;
        ugo::IconBuilder::install(m_iconBuilder);
        m_userObjectManager = new ugo::UserGeoObjectManager(folder.toStdString(), "userdata",
            ini.getStringOr("GPX_TREE_ENTRY", "Eigene Touren"), reference,
            ini.getBoolOr("ENCRYPT_USER_SHAPEFILES", true), owner);
        const int status = m_userObjectManager->openingStatus();
        m_userObjectManager->resetOpeningStatus();
        switch (status) {
        case 0: {
            m_ownUserObjects = new ugo::UserGeoObjectManagerUIAdapter(m_userObjectManager, m_heightQuery.get(), this);
            m_userObjects = m_ownUserObjects;
            m_ownUserObjects->attachToListView(m_shapeWidget.data());
            if (shp::SHPListView* list = shapeListView())
                connect(list, &shp::SHPListView::moveItems, m_ownUserObjects,
                    &ugo::UserGeoObjectManagerUIAdapter::moveUserObjects);
            break;
        }
        case 1:
            showUserObjectsError(
                QT_TRANSLATE_NOOP("TerrainEngineWidget",
                    "Die Benutzergruppenhierarchie konnte nicht gespeichert werden. Überprüfen Sie bitte, ob Sie "
                    "über Schreibrechte auf das Verzeichnis\n\"%1\" verfügen..."),
                folder);
            break;
        case 2:
            showUserObjectsError(
                QT_TRANSLATE_NOOP("TerrainEngineWidget",
                    "Die Benutzerobjekte konnten nicht geöffnet werden. Überprüfen Sie bitte, ob Sie über "
                    "Schreibrechte auf das Verzeichnis\n\"%1\" verfügen..."),
                folder);
            break;
        default:
            logging::warning(1) << "Unhandled error in creating user geo object manager UI adapter...";
            break;
        }
    }
    // The searches list the user objects from now on.
    if (m_shapeWidget && m_shapeWidget->searchWidget())
        m_shapeWidget->searchWidget()->rebuild();
    if (m_ownSearchWidget)
        m_ownSearchWidget->rebuild();
}

void TerrainEngineWidget::releaseUserGeoObjects()
{
    if (m_userObjectManager)
        m_userObjectManager->saveUserShapefiles();
    if (m_userObjects == m_ownUserObjects)
        m_userObjects = nullptr;
    delete m_ownUserObjects;
    m_ownUserObjects = nullptr;
    delete m_userObjectManager;
    m_userObjectManager = nullptr;
    if (ugo::IconBuilder::instance() == m_iconBuilder)
        ugo::IconBuilder::install(nullptr);
    delete m_iconBuilder;
    m_iconBuilder = nullptr;
}

shp::SHPSearchWidget* TerrainEngineWidget::searchWidget() const
{
    if (m_ownSearchWidget)
        return m_ownSearchWidget.data();
    return m_shapeWidget ? m_shapeWidget->searchWidget() : nullptr;
}

void TerrainEngineWidget::setOwnSearchWidget(shp::SHPSearchWidget* search)
{
    m_ownSearchWidget = search;
}

void TerrainEngineWidget::rebuildSearchIndexes()
{
    if (m_shapeWidget && m_shapeWidget->searchWidget())
        m_shapeWidget->searchWidget()->rebuild();
    if (m_ownSearchWidget)
        m_ownSearchWidget->rebuild();
}
