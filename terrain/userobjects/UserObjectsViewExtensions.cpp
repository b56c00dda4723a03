#include "terrain/userobjects/UserObjectsViewExtensions.h"

#include "shapelib/ShapeKeys.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/userobjects/UserObjectKeys.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/UserObjectsAccess.h"
#include "terrain/widget/ViewExtensions.h"

#include "config/INIFile.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

// The box of a failed opening, with the folder in its text.
void showUserObjectsError(const char* text, const QString& folder)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("TerrainEngineWidget", "Fehler..."),
        QCoreApplication::translate("TerrainEngineWidget", text).arg(folder), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("userObjectsError"));
    runDialog(box);
}

// What a view keeps of the user's objects: the manager, the icon builder it
// installed and, when the manager opened, the adapter.
class UserObjectsSetup : public UserObjectsPart {
public:
    ~UserObjectsSetup() override
    {
        if (m_manager && m_manager->root()) {
            m_manager->root()->changed.disconnect(this, &UserObjectsSetup::objectChanged);
            m_manager->root()->structureChanged.disconnect(this, &UserObjectsSetup::structureChanged);
        }
        m_adapter.reset();
        m_manager.reset();
        if (ugo::IconBuilder::instance() == m_iconBuilder.get())
            ugo::IconBuilder::install(nullptr);
    }

    ugo::UserGeoObjectManager* manager() const override { return m_manager.get(); }
    UserObjectsAccess* adapter() const override { return m_adapter.get(); }
    void save() override
    {
        if (m_manager)
            m_manager->saveUserShapefiles();
    }

    // The view draws the user's files: a change of an object below the
    // root, or of the tree of groups, asks it for a new frame.
    void watchObjects(EngineView& view)
    {
        m_view = &view;
        if (!m_manager || !m_manager->root())
            return;
        m_manager->root()->changed.connect(this, &UserObjectsSetup::objectChanged);
        m_manager->root()->structureChanged.connect(this, &UserObjectsSetup::structureChanged);
    }
    void objectChanged(ugo::UserObject*) { redraw(); }
    void structureChanged(ugo::UserObject*, ugo::UserGroup::StructureChangeActions) { redraw(); }
    void redraw()
    {
        if (!m_view)
            return;
        if (QtCamController* controller = m_view->camController())
            controller->requestRedraw();
        else
            m_view->update();
    }

    QPointer<EngineView> m_view;
    std::unique_ptr<ugo::QtIconBuilder> m_iconBuilder;
    std::unique_ptr<ugo::UserGeoObjectManager> m_manager;
    std::unique_ptr<ugo::UserGeoObjectManagerUIAdapter> m_adapter;
};

std::unique_ptr<UserObjectsPart> openUserObjects(EngineView& view, QObject* owner)
{
    const QString folder = QString::fromStdString(getAppDataDirectory());
    QDir().mkpath(folder);
    QDir(folder).mkpath(QStringLiteral("html"));
    const INIFile& ini = INIFile::instance();
    const std::string reference = ini.getStringOr(keys::userSpatialReference);
    auto setup = std::make_unique<UserObjectsSetup>();
    setup->m_iconBuilder = std::make_unique<ugo::QtIconBuilder>();
    ugo::IconBuilder::install(setup->m_iconBuilder.get());
    setup->m_manager = std::make_unique<ugo::UserGeoObjectManager>(folder.toStdString(), "userdata",
        ini.getStringOr(keys::gpxTreeEntry), reference, ini.getBoolOr(keys::encryptUserShapefiles),
        // The view's shape renderer draws the user's files. It deletes the
        // files still registered when it goes, so the view lets go of its
        // user objects before the renderer's owner deletes it.
        owner, view.shapeRenderer());
    // A damaged file kept aside or a failed save: told once, in a box shown
    // from the event loop (a save may run while the view closes; the box
    // is then only logged).
    QPointer<EngineView> shown(&view);
    setup->m_manager->setProblemReporter([shown](const QString& problem) {
        if (!shown || !shown->isVisible())
            return;
        QTimer::singleShot(0, shown.data(), [problem] {
            QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("TerrainEngineWidget", "Warnung..."),
                problem, QMessageBox::Ok);
            box.setObjectName(QStringLiteral("userObjectsProblem"));
            runDialog(box);
        });
    });
    setup->watchObjects(view);
    const int status = setup->m_manager->openingStatus();
    setup->m_manager->resetOpeningStatus();
    switch (status) {
    case 0:
        // The adapter takes the drops of the tree it is attached to.
        setup->m_adapter
            = std::make_unique<ugo::UserGeoObjectManagerUIAdapter>(setup->m_manager.get(), view.heightQuery(), &view);
        break;
    case 1:
        showUserObjectsError(QT_TRANSLATE_NOOP("TerrainEngineWidget",
                                 "Die Benutzergruppenhierarchie konnte nicht gespeichert werden. Überprüfen Sie "
                                 "bitte, ob Sie über Schreibrechte auf das Verzeichnis\n\"%1\" verfügen..."),
            folder);
        break;
    case 2:
        showUserObjectsError(QT_TRANSLATE_NOOP("TerrainEngineWidget",
                                 "Die Benutzerobjekte konnten nicht geöffnet werden. Überprüfen Sie bitte, ob Sie "
                                 "über Schreibrechte auf das Verzeichnis\n\"%1\" verfügen..."),
            folder);
        break;
    default:
        logging::warning(logging::Important) << "Unhandled error in creating user geo object manager UI adapter...";
        break;
    }
    return setup;
}

} // namespace

void installUserObjectsViewExtensions()
{
    viewExtensions().openUserObjects = openUserObjects;
}
