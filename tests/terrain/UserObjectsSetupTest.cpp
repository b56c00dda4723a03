// The user's own objects at start-up: the manager over the per-user data
// folder with the scene's settings, the adapter attached to the shape panel
// when the manager opened, the error boxes when it did not, a second set-up
// that only rebuilds the searches, and the release that writes the user
// objects back.
#include "foundation/Environment.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPSearchWidget.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

namespace {

// The widgets among the members need an application object before they are constructed, and a base
// class is constructed before any member, so ApplicationFirst has to be a base here.
class UserObjectsSetup : public testing::Test, navtest::ApplicationFirst {
protected:
    UserObjectsSetup()
    {
        // The value is copied into a std::string because the pointer from getenv may not survive
        // the setenv below. hadDataHome keeps "unset" apart from "set but empty", which the
        // destructor restores differently.
        const char* old = std::getenv("XDG_DATA_HOME");
        hadDataHome = old != nullptr;
        if (old)
            oldDataHome = old;
        // This has to happen before getAppDataDirectory() is asked for the folder, so that the
        // test works in the temporary directory and not in the data of whoever runs it.
        setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
        folder = QString::fromStdString(getAppDataDirectory());
        savedRunDialog = dialogHooks().runDialog;
        // Answers each dialog with Ok at once, so no test blocks in a modal loop. A dialog that is
        // not a message box fails the test but still gets its answer. The lambda captures this, so
        // the hook must not outlive the fixture.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            EXPECT_NE(box, nullptr);
            if (box)
                boxes.push_back({ box->windowTitle(), box->text(), box->icon(), box->standardButtons() });
            return int(QMessageBox::Ok);
        };
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        panel.setSearchWidget(&search);
        widget->setShapeWidget(&panel);
    }
    ~UserObjectsSetup() override
    {
        // The engine widget goes first, while the dialog hook, the redirected data folder and the
        // panel are all still in place for whatever its end does. Left to member destruction, it
        // would run after the environment had been put back.
        widget.reset();
        dialogHooks().runDialog = savedRunDialog;
        if (hadDataHome)
            setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Holds copies of the box's properties, because the dialog itself may be gone by the time a
    // test looks at them.
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    configtest::IniScope ini;
    // Declared ahead of the widgets and therefore destroyed after them: the directory is deleted
    // only once nothing works in it any more.
    QTemporaryDir home;
    bool hadDataHome = false;
    std::string oldDataHome;
    QString folder;
    std::function<int(QDialog&)> savedRunDialog;
    std::vector<Box> boxes;
    QObject owner;
    // The search and the panel take this list's address, so it must be declared before both.
    shp::SHPListView list;
    shp::SHPSearchWidget search { &list };
    shp::SHPWidget panel { &list };
    std::unique_ptr<TerrainEngineWidget> widget;
};

} // namespace

TEST_F(UserObjectsSetup, TheManagerOpensInTheUserFolderAndTheAdapterJoinsThePanel)
{
    ASSERT_TRUE(home.isValid());
    widget->initUserGeoObjects(&owner);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).exists(QStringLiteral("html")));
    ugo::UserGeoObjectManager* manager = widget->userObjectManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->folder(), folder.toStdString());
    EXPECT_EQ(manager->name(), "userdata");
    // This test sets no ini key, so the group name, the empty reference and the enciphering
    // checked here are the defaults.
    EXPECT_EQ(manager->gpxGroupName(), "Eigene Touren");
    EXPECT_EQ(manager->spatialReference(), "");
    EXPECT_TRUE(manager->enciphered()) << "user shapefiles are enciphered unless the scene says otherwise";
    EXPECT_EQ(manager->owner(), &owner);
    EXPECT_NE(ugo::IconBuilder::instance(), nullptr);
    auto* adapter = dynamic_cast<ugo::UserGeoObjectManagerUIAdapter*>(widget->userObjects());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->attachedWidget(), &panel);
    ASSERT_NE(adapter->selectedUserGroup(), nullptr) << "imports go into the GPX group";
    EXPECT_EQ(adapter->selectedUserGroup()->name(), L"Eigene Touren");
    // Emits the list's own signal in place of a drag by the user. Exactly one recorded move shows
    // that the adapter is connected, and connected once.
    Q_EMIT list.moveItems({ QStringLiteral("//Eigene Touren/a") }, QStringLiteral("//Eigene Touren"));
    ASSERT_EQ(adapter->moves().size(), 1u);
    EXPECT_EQ(adapter->moves().front().second, QStringLiteral("//Eigene Touren"));
    EXPECT_EQ(search.rebuildCount(), 1);

    // A second set-up only lists the objects in the searches again.
    widget->initUserGeoObjects(&owner);
    // Unchanged pointers show that the second call kept the existing objects instead of building
    // new ones.
    EXPECT_EQ(widget->userObjectManager(), manager);
    EXPECT_EQ(widget->userObjects(), adapter);
    EXPECT_EQ(search.rebuildCount(), 2);

    // The release writes the user objects back and leaves no working copy.
    const QString groups = QDir(folder).filePath(QStringLiteral("userdata.grp"));
    // With the group file deleted first, finding it again after the release proves that the
    // release wrote it and that it is no leftover of the set-up.
    ASSERT_TRUE(QFile::remove(groups));
    EXPECT_TRUE(QDir(folder).exists(QStringLiteral("userdata_WRK_POI.shp")));
    widget->releaseUserGeoObjects();
    EXPECT_TRUE(QFile::exists(groups));
    EXPECT_TRUE(QDir(folder).exists(QStringLiteral("userdata_POI.shp")));
    EXPECT_FALSE(QDir(folder).exists(QStringLiteral("userdata_WRK_POI.shp")));
    EXPECT_EQ(widget->userObjectManager(), nullptr);
    EXPECT_EQ(widget->userObjects(), nullptr);
    EXPECT_EQ(ugo::IconBuilder::instance(), nullptr);
}

TEST_F(UserObjectsSetup, TheSceneChoosesGroupReferenceAndEnciphering)
{
    // The keys are set before initUserGeoObjects, since a repeated call keeps the manager it
    // already has.
    ini.set("GPX_TREE_ENTRY", "Touren");
    ini.set("USER_SPATIAL_REFERENCE", "EPSG:31254");
    ini.set("ENCRYPT_USER_SHAPEFILES", "0");
    widget->initUserGeoObjects(nullptr);
    ugo::UserGeoObjectManager* manager = widget->userObjectManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->gpxGroupName(), "Touren");
    EXPECT_NE(manager->findGroup("/Touren"), nullptr);
    EXPECT_EQ(manager->spatialReference(), "EPSG:31254");
    EXPECT_FALSE(manager->enciphered());
}

TEST_F(UserObjectsSetup, AFailedOpeningShowsItsBoxAndLeavesNoAdapter)
{
    // spoil prepares the folder so that opening fails; textStart is only the beginning of the
    // message, because the folder's path follows later in it.
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* textStart;
    };
    const Case cases[] = {
        { "hierarchy not writable",
            [&] { QDir(folder).mkpath(QStringLiteral("userdata.grp/blocked")); },
            "Die Benutzergruppenhierarchie konnte nicht gespeichert werden." },
        { "objects not readable",
            // The working copy of the paths can be made neither.
            [&] { QDir(folder).mkpath(QStringLiteral("userdata_WRK_PTH.dbf/blocked")); },
            "Die Benutzerobjekte konnten nicht geöffnet werden." },
    };
    for (const Case& c : cases) {
        // Starts from an empty folder, so that the first case's obstacle can't cause the second
        // case's failure.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        c.spoil();
        boxes.clear();
        // One engine widget at a time: an engine's end takes the process's
        // input and display objects with it.
        widget.reset();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        widget->setShapeWidget(&panel);
        navtest::CapturedLog log(1);
        widget->initUserGeoObjects(&owner);
        // Must be an ASSERT, since the lines below index boxes[0].
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler...")) << c.name;
        EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8(c.textStart))) << c.name << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\n\"%1\" verfügen...").arg(folder))) << c.name;
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical) << c.name;
        EXPECT_EQ(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << c.name;
        // A manager that failed to open is still returned, so a non-null userObjectManager() is no
        // sign of success; the missing adapter is what tells the failure.
        EXPECT_NE(widget->userObjectManager(), nullptr) << c.name << ": the manager stays";
        EXPECT_EQ(widget->userObjects(), nullptr) << c.name << ": no adapter";
        // The searches are rebuilt all the same.
        const int rebuilt = search.rebuildCount();
        // The count is compared with the one taken just before, because the search belongs to the
        // fixture and carries its count from one case into the next. boxes is not cleared here, so
        // a size of 1 means no second box.
        widget->initUserGeoObjects(&owner);
        EXPECT_EQ(boxes.size(), 1u) << c.name << ": the second call opens nothing";
        EXPECT_EQ(search.rebuildCount(), rebuilt + 1) << c.name;
    }
}
