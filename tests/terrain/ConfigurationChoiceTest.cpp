// Choosing and opening the scene configuration: the choice order, the
// configuration file selection with its choice dialog, the remote handling,
// the encoding-error dialog. Each scenario runs in a child process of its
// own (ShellScenario.h); dialogs are answered through the shell's dialog
// hook, which also keeps a picture of each.

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/ConfigurationFileSelection.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/shell/EncodingErrorDialog.h"
#include "terrain/network/INIFileRemoteInitializer.h"
#include "terrain/ui/NetworkStartPage.h"
#include "terrain/shell/ShellHooks.h"
#include "tests/TestOutput.h"
#include "tests/terrain/ShellScenario.h"

#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "foundation/Environment.h"

#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileOpenEvent>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSize>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace shellscenario;

namespace {

// The scene set-up is another part's: here it only notes what it was given.
class RecordingApplication : public DidedezEzavazApplication {
public:
    using DidedezEzavazApplication::DidedezEzavazApplication;
    // The path is taken from the store at the moment of set-up, so a scenario sees which
    // configuration had been opened by then. Returning true reports a successful set-up and lets
    // the opening run to its end.
    bool setupFromINI(INIFile& store) override
    {
        setUp.push_back(store.getString("CURRENT_CONFIG_FILE"));
        return true;
    }
    // One entry per set-up call, in call order. Comparing the whole list with a single path checks
    // the path and the number of calls at once; an empty list means the opening stopped before
    // set-up.
    std::vector<std::string> setUp;
};

// The fields are copies, so an entry can still be checked after its dialog has been destroyed.
struct ShownDialog {
    // This comes from Qt's meta-object, so a dialog class is noted under its own name only if it
    // declares Q_OBJECT; otherwise the name of its base class appears.
    std::string className;
    std::string title;
    // Stays empty for dialogs of other kinds, which is why the cancelled choice is expected to
    // print '' at the end of its line.
    std::string text; // a message box's text
};

// The list lives as long as the process and is not cleared here. The scenarios can count from zero
// because each has a child process of its own.
std::vector<ShownDialog>& shownDialogs()
{
    static std::vector<ShownDialog> dialogs;
    return dialogs;
}

// Sizes the widget to its contents first, since a dialog that has not been shown yet has no
// settled size, and then renders it without putting it on the screen. The result of saving is not
// checked, so a picture that cannot be written does not fail a scenario.
void savePicture(QWidget& widget, const std::string& name)
{
    const QString folder = QStringLiteral(VELMAROK_TEST_PICTURE_DIR);
    QDir().mkpath(folder);
    widget.adjustSize();
    widget.grab().toImage().save(folder + "/" + QString::fromStdString(name) + ".png");
}

// Every dialog the shell runs is noted (also on standard error, for the
// scenarios that end the process) and answered by the given function.
void answerDialogs(std::function<int(QDialog&)> answer)
{
    // The hook holds a copy of the answering function, but whatever that function captured by
    // reference must still exist when a dialog comes up. The hook does not call exec(), so no
    // nested event loop waits for a user; the returned number stands for the dialog's result, a
    // QDialog code or a QMessageBox button.
    dialogHooks().runDialog = [answer](QDialog& dialog) {
        ShownDialog shown { dialog.metaObject()->className(), dialog.windowTitle().toStdString(), std::string() };
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            shown.text = box->text().toStdString();
        // The death tests match their patterns against the child's standard error. Where the shell
        // ends the process itself, the scenario's later checks are not reached and this line is
        // the evidence, so a change to its format must be made in those patterns too.
        std::fprintf(stderr, "DIALOG %s '%s' '%s'\n", shown.className.c_str(), shown.title.c_str(), shown.text.c_str());
        // Noted before the answer is asked for, so the dialog is on record whatever the answering
        // function does.
        shownDialogs().push_back(shown);
        return answer(dialog);
    };
}

// Keys and values go through INIFile itself, so the file has the form the program reads. A bare
// file name lands in the current folder, so callers that pass one must have changed to the
// scenario's folder first.
void writeScene(const std::string& path, const std::map<std::string, std::string>& entries, bool enciphered = false)
{
    INIFile scene;
    for (const auto& [key, value] : entries)
        scene.setString(key, value);
    // A scene that could not be written would otherwise show up later as a wrong choice, far from
    // its cause.
    check(scene.save(path, enciphered, ""), "scene written: " + path);
}

// What the per-user settings of an organisation and application hold on disk.
std::string storedSetting(const std::string& organisation, const std::string& application, const char* key)
{
    // Uses a QSettings object of its own instead of the program's settings store, so the
    // organisation and application looked at are the ones asked for, not the ones the store is
    // bound to. A missing key gives an empty string.
    QSettings settings(QSettings::UserScope, QString::fromStdString(organisation), QString::fromStdString(application));
    return settings.value(key).toString().toStdString();
}

// ---- the choice order -------------------------------------------------------

void commandLineWinsScenario(bool withCommandLine)
{
    // Runs the same steps with and without a command-line argument. In both runs the file-open
    // event arrives before the choice is made, so the argument is the only difference and decides
    // which scene must win.
    const std::string root = freshScenario(withCommandLine ? "order-command-line" : "order-file-open");
    // The two scenes differ in FROM, which shows the file that was read, and in REGISTRY_APPNAME,
    // which shows whether the per-user settings moved along with it.
    writeScene(root + "/work/cmd.tq3d", { { "FROM", "command line" }, { "REGISTRY_APPNAME", "CmdScene" } });
    writeScene(root + "/work/open.tq3d", { { "FROM", "file open" }, { "REGISTRY_APPNAME", "OpenScene" } });
    fs::current_path(root + "/work");
    // An unexpected dialog is rejected instead of blocking the child, and it still fails the check
    // for no dialogs below.
    answerDialogs([](QDialog&) { return int(QDialog::Rejected); });

    auto* app = makeApplication<RecordingApplication>(
        withCommandLine ? std::vector<std::string> { root + "/work/cmd.tq3d" } : std::vector<std::string> {});
    app->setupOnce();
    QFileOpenEvent open(QString::fromStdString(root + "/work/open.tq3d"));
    // sendEvent() delivers before it returns, so the application has been told of open.tq3d by the
    // time loadConfiguration() chooses.
    QCoreApplication::sendEvent(app, &open);

    check(app->loadConfiguration(), "loadConfiguration");
    const std::string expected = root + (withCommandLine ? "/work/cmd.tq3d" : "/work/open.tq3d");
    checkEqual(INIFile::instance().getString("FROM"), withCommandLine ? "command line" : "file open", "scene read");
    checkEqual(INIFile::instance().getString("CURRENT_CONFIG_FILE"), expected, "CURRENT_CONFIG_FILE");
    // With the argument the list must be exactly the path of cmd.tq3d, without it exactly that of
    // open.tq3d; a second set-up would make the list longer and fail too.
    check(app->setUp == std::vector<std::string> { expected }, "the scene was set up once");
    check(app->configurationOpened() && !app->openingConfiguration(), "opened, no longer opening");
    // The per-user settings follow the opened configuration.
    UserSettingsStore& settings = UserSettingsStore::instance();
    checkEqual(settings.settings().applicationName().toStdString(), withCommandLine ? "CmdScene" : "OpenScene",
        "per-user settings application");
    checkEqual(settings.settings().organizationName().toStdString(), "Velmarok", "per-user settings organisation");
    check(shownDialogs().empty(), "no dialog");

    // A later file-open event and a second opening change nothing.
    QFileOpenEvent later(QString::fromStdString(root + "/work/open.tq3d"));
    // In the run with the argument the later path differs from the open one, so a replacement
    // would show in CURRENT_CONFIG_FILE. In the other run both paths are the same.
    QCoreApplication::sendEvent(app, &later);
    // True here means that a configuration is open, not that this path has been read.
    check(app->openConfiguration(QString::fromStdString(root + "/work/open.tq3d")), "a second opening says true");
    checkEqual(INIFile::instance().getString("CURRENT_CONFIG_FILE"), expected, "still the first configuration");
    finish();
}

// Stands in for the real page: it keeps the addresses it is told to show, loads nothing, and lets
// a scenario play the finished download.
class FakeStartPage : public NetworkStartPage {
public:
    void displayUrl(const QUrl& address) override { shown.push_back(address.toString().toStdString()); }
    // The scenarios look at the outcome as soon as this returns, so they rely on the receiver
    // handling the signal within the emission and not from a queued call.
    void deliver(const std::string& path) { Q_EMIT configDownloaded(QString::fromStdString(path)); }
    std::vector<std::string> shown;
};

// Follows the start page through its life: made when nothing else names a scene, hidden by the
// first delivery, then shown again to prove that a second delivery is ignored.
void startPageScenario()
{
    const std::string root = freshScenario("start-page");
    // Address and title are given only here, so finding them on the page shows that app.ini in the
    // working folder was read. The address already has a query, to which the language item must be
    // added.
    writeScene(root + "/work/app.ini",
        { { "HTML_CONFIG_SELECTION_URL", "https://scenes.example/pick?id=7" },
            { "HTML_CONFIG_SELECTION_TITLE", "Pick a scene" } });
    writeScene(root + "/home/first.tq3d", { { "FROM", "first" } });
    writeScene(root + "/home/second.tq3d", { { "FROM", "second" } });
    fs::current_path(root + "/work");
    FakeStartPage* page = nullptr;
    int pagesMade = 0;
    // The lambda keeps references to locals of this function. They stay valid because the scenario
    // leaves through finish(), which ends the process, and not by returning.
    shellHooks().createStartPage = [&page, &pagesMade]() -> NetworkStartPage* {
        ++pagesMade;
        return page = new FakeStartPage;
    };

    // No argument, no file-open event, no "default.tq3d" beside the test
    // program: the start page.
    auto* app = makeApplication<RecordingApplication>();
    app->setupOnce();
    // True although no configuration is open yet: start-up may go on, because the page can still
    // deliver one. Without a page the same call gives false, as noStartPageScenario() checks.
    check(app->loadConfiguration(), "loadConfiguration shows the start page");
    check(page != nullptr && app->networkStartPage() == page, "the start page was made and kept");
    // finish() does not return, so the page is not used below when it is null.
    if (!page)
        finish();
    check(page->isVisible(), "the start page is visible");
    check(page->windowState().testFlag(Qt::WindowMaximized), "shown maximised");
    checkEqual(page->windowTitle().toStdString(), "Pick a scene", "window title");
    check(page->shown.size() == 1, "one address shown");
    const QUrl address(QString::fromStdString(page->shown.at(0)));
    checkEqual(address.path().toStdString(), "/pick", "address");
    // The expectation follows the language of the machine the test runs on. On a French system the
    // query must hold L=1 beside id=7; on a German one the item is missing and queryItemValue()
    // gives an empty string.
    const bool german = QLocale::system().language() == QLocale::German;
    checkEqual(QUrlQuery(address).queryItemValue("L").toStdString(), german ? "" : "1", "language item");
    check(app->setUp.empty() && !app->configurationOpened(), "nothing opened yet");

    page->deliver(root + "/home/first.tq3d");
    // A page left visible would stand beside the opened scene, so hiding it is part of a
    // successful delivery.
    check(!page->isVisible(), "the page is hidden after a delivery");
    checkEqual(INIFile::instance().getString("FROM"), "first", "the delivered scene is open");
    check(app->setUp == std::vector<std::string> { root + "/home/first.tq3d" }, "and set up");

    // A download after the configuration is open changes nothing, also
    // when the page is shown again.
    check(app->showNetworkStartPage(), "shown again");
    page->deliver(root + "/home/second.tq3d");
    checkEqual(INIFile::instance().getString("FROM"), "first", "the second scene is ignored");
    check(app->setUp.size() == 1, "set up once");
    // The counter is still 1 after the page was shown a second time, so showNetworkStartPage()
    // reused the kept page.
    check(pagesMade == 1, "one page per process");
    finish();
}

// A delivered scene that cannot be opened leaves no window: the event loop
// ends with 1.
void failedDeliveryScenario()
{
    const std::string root = freshScenario("start-page-failed");
    // The scene asks for a remote configuration and this scenario installs no initializer to
    // answer it, so the delivery is expected to fail.
    writeScene(root + "/home/remote.tq3d", { { "REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", "scene=alps" } });
    fs::current_path(root + "/work");
    FakeStartPage* page = nullptr;
    shellHooks().createStartPage = [&page]() -> NetworkStartPage* { return page = new FakeStartPage; };
    auto* app = makeApplication<RecordingApplication>();
    app->setupOnce();
    check(app->loadConfiguration() && page, "the start page is shown");
    if (!page)
        finish();
    // The delivery waits for the event loop, because asking a Qt loop to exit before exec() has
    // started has no effect and exec() would then run on. With the page as context, the call is
    // dropped should the page be destroyed first.
    QTimer::singleShot(0, page, [page, root] { page->deliver(root + "/home/remote.tq3d"); });
    // The 1 is the code the loop was told to exit with; an ordinary quit would give 0.
    checkEqual(std::to_string(QApplication::exec()), "1", "the event loop's result");
    check(!page->isVisible() && app->setUp.empty() && !app->configurationOpened(), "nothing opened, no window");
    finish();
}

void noStartPageScenario()
{
    const std::string root = freshScenario("no-start-page");
    fs::current_path(root + "/work");
    shellHooks().createStartPage = nullptr; // a build without the start page
    auto* app = makeApplication<RecordingApplication>();
    app->setupOnce();
    // The scenario checks only the result; the line that tells the user why start-up stopped is
    // matched on standard error by the test that runs it.
    check(!app->loadConfiguration(), "nothing to open: start-up stops");
    check(app->networkStartPage() == nullptr, "no page");
    finish();
}

// ---- the configuration file selection ---------------------------------------

// The working folder holds the files; the named configuration is missing.
RecordingApplication* selectionApplication(const std::string& name, const std::vector<std::string>& plainFiles,
    const std::vector<std::string>& encipheredFiles, std::string& root)
{
    // The new folder goes back to the caller through the reference, since the missing
    // configuration is later named by its full path. The folder must be current before the
    // candidates are written, because they are given as bare names.
    root = freshScenario(name);
    fs::current_path(root + "/work");
    installIniCiphers();
    // Each file carries its own name in FROM, so the value read back tells which candidate was
    // opened.
    for (const std::string& file : plainFiles)
        writeScene(file, { { "FROM", file } });
    for (const std::string& file : encipheredFiles)
        writeScene(file, { { "FROM", file } }, true);
    // The option keeps the server out of it, so only the selection among local files is at work.
    auto* app = makeApplication<RecordingApplication>({ "--no_remote_ini" });
    app->setupOnce();
    return app;
}

// Runs the selection with two usable candidates and answers the dialog with the given name, or
// rejects it for "cancel". After a cancel the shell ends the process inside openConfiguration()
// with code 1, so the checks at the end belong to the two real choices.
void choiceDialogScenario(const std::string& choice)
{
    std::string root;
    // One candidate is enciphered and one is plain, so the two choices cover both ways of reading;
    // notes.txt must not be offered.
    auto* app = selectionApplication("choice-" + choice, { "b.ini", "notes.txt" }, { "a.cfg" }, root);
    std::vector<std::string> items;
    std::string preselected;
    bool editable = true;
    std::string label;
    // The references to the locals hold, because the dialog runs inside the openConfiguration()
    // call further down, while this function is still active.
    answerDialogs([&](QDialog& dialog) {
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        if (!input) {
            std::fprintf(stderr, "a dialog other than the choice was shown\n");
            std::fflush(nullptr);
            // 3 is neither the 0 of a finished scenario nor the 1 of a cancelled choice, so a
            // wrong dialog cannot pass for either. _Exit() need not flush streams, hence the
            // fflush() before it.
            std::_Exit(3);
        }
        for (const QString& item : input->comboBoxItems())
            items.push_back(item.toStdString());
        // Must be read before setTextValue() below, which would replace the dialog's own
        // preselection with the test's answer.
        preselected = input->textValue().toStdString();
        editable = input->isComboBoxEditable();
        label = input->labelText().toStdString();
        savePicture(dialog, "ConfigurationChoice_dialog");
        // And with its list open, as the user sees the names.
        dialog.show();
        // The dialog is visible by now, which the open list needs. If no combo box is found, only
        // this extra picture is left out; the checks do not depend on it.
        if (auto* list = dialog.findChild<QComboBox*>()) {
            list->showPopup();
            // Lets the popup be laid out and painted before it is grabbed.
            QCoreApplication::processEvents();
            // The open list is a window of its own, so a picture of the dialog would not contain
            // it.
            QWidget* popup = list->view()->window();
            popup->grab().toImage().save(QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/ConfigurationChoice_list.png"));
            list->hidePopup();
        }
        dialog.hide();
        if (choice == "cancel")
            return int(QDialog::Rejected);
        // Takes the place of the user's selection; since the dialog is not executed, nothing else
        // changes the value before the shell reads it.
        input->setTextValue(QString::fromStdString(choice));
        return int(QDialog::Accepted);
    });

    // The named file does not exist and neither do the fallback names used in fallbackScenario(),
    // so the shell has to list the folder.
    app->openConfiguration(QString::fromStdString(root + "/work/missing.tq3d"));
    // Only an answer other than cancel gets here.
    check(shownDialogs().size() == 1, "one dialog");
    checkEqual(shownDialogs().at(0).title, "Konfiguration auswählen...", "title");
    checkEqual(label, "Bitte wählen Sie eine Konfigurationsdatei aus:", "label");
    check(items == std::vector<std::string> { "a.cfg", "b.ini" }, "a.cfg before b.ini, nothing else");
    checkEqual(preselected, "a.cfg", "the first name is chosen");
    check(!editable, "the list is not editable");
    // The value equals the file's name only if the right way of reading was used: a.cfg was
    // written enciphered, b.ini plain.
    checkEqual(INIFile::instance().getString("FROM"), choice, "the chosen file is read (enciphered or plain)");
    // A file picked from the listing is recorded by its bare name, unlike one named on the command
    // line, which keeps its full path.
    checkEqual(INIFile::instance().getString("CURRENT_CONFIG_FILE"), choice, "CURRENT_CONFIG_FILE");
    finish();
}

// Exactly one candidate lies in the folder, written in the form its suffix stands for. With
// "SCENE.CFG" and true, the upper-case suffix must still lead to deciphering, or FROM would not
// read "SCENE.CFG".
void singleCandidateScenario(const std::string& file, bool enciphered)
{
    std::string root;
    auto* app = selectionApplication("single-" + file,
        enciphered ? std::vector<std::string> {} : std::vector<std::string> { file },
        enciphered ? std::vector<std::string> { file } : std::vector<std::string> {}, root);
    answerDialogs([](QDialog&) { return int(QDialog::Rejected); });
    check(app->openConfiguration(QString::fromStdString(root + "/work/missing.tq3d")), "opened");
    check(shownDialogs().empty(), "no dialog for a single candidate");
    checkEqual(INIFile::instance().getString("FROM"), file, "read");
    checkEqual(INIFile::instance().getString("CURRENT_CONFIG_FILE"), file, "CURRENT_CONFIG_FILE");
    finish();
}

// Each fallback name in the working folder is found before the listing.
void fallbackScenario(const std::string& file, bool enciphered)
{
    std::string root;
    // The additional z.ini shows that the fallback comes first. For "config", which has neither
    // suffix, a listing would find z.ini alone and open it silently, giving the wrong
    // CURRENT_CONFIG_FILE; for the conf.cfg names it would find two candidates and ask.
    auto* app = selectionApplication("fallback-" + file,
        enciphered ? std::vector<std::string> { "z.ini" } : std::vector<std::string> { file, "z.ini" },
        enciphered ? std::vector<std::string> { file } : std::vector<std::string> {}, root);
    answerDialogs([](QDialog&) { return int(QDialog::Rejected); });
    check(app->openConfiguration(QString::fromStdString(root + "/work/missing.tq3d")), "opened");
    check(shownDialogs().empty(), "no dialog");
    checkEqual(INIFile::instance().getString("CURRENT_CONFIG_FILE"), file, "CURRENT_CONFIG_FILE");
    finish();
}

// Both variants are expected to end inside openConfiguration() after the message. With no
// candidate the message names the requested file; with the folder as the only candidate it names
// "folder.ini", the one that was tried.
void nothingUsableScenario(bool damagedCandidate)
{
    std::string root;
    auto* app = selectionApplication(damagedCandidate ? "damaged" : "nothing", {}, {}, root);
    if (damagedCandidate)
        fs::create_directory(root + "/work/folder.ini"); // listed, but no file
    answerDialogs([](QDialog&) { return int(QMessageBox::Ok); });
    app->openConfiguration(QString::fromStdString(root + "/work/missing.tq3d"));
    // Reached only if the shell failed to end the process. finish() then gives a code other than
    // the expected 1, and this line in the output tells why.
    std::fprintf(stderr, "openConfiguration returned\n");
    finish();
}

// ---- remote handling --------------------------------------------------------

struct RemoteScript {
    // Both the result of the fetch and the switch for replacing the store: when false, the
    // received entries are not used.
    bool fetched = true;
    std::map<std::string, std::string> received; // replaces the store when fetched
    int calls = 0;
    // The text the shell hands to the factory, kept because the initializer itself is gone when
    // the scenario checks it.
    std::string message;
};

// Plays the server's answer without a network. As it empties the shared store before filling it,
// the local scene's entries, its path included, are lost, and the shell has to put the path back.
class ScriptedRemoteInitializer : public INIFileRemoteInitializer {
public:
    explicit ScriptedRemoteInitializer(RemoteScript& script)
        : INIFileRemoteInitializer()
        , m_script(script)
    {
    }
    bool fetchRemoteScene() override
    {
        ++m_script.calls;
        // With nothing scripted as received, the store keeps the local scene even though the fetch
        // succeeds.
        if (m_script.fetched && !m_script.received.empty()) {
            INIFile& store = INIFile::instance();
            store.clear();
            for (const auto& [key, value] : m_script.received)
                store.setString(key, value);
        }
        return m_script.fetched;
    }

private:
    // A reference, so the call count lands in the scenario's own script and outlives this object,
    // which the shell owns through a unique_ptr.
    RemoteScript& m_script;
};

// The position of a value names the scenario folder: ForcedUpdateOtherScheme is 4, so its runs for
// both answers use "remote-4" one after the other.
enum class Remote { NoClient, FetchFails, Fetched, ForcedUpdate, ForcedUpdateOtherScheme, NoRemoteOption, Ignored };

// Opens one scene that asks for a remote configuration and varies what stands in the way: no
// client, a failed fetch, a demanded update, or a switch that leaves the server out. answerYes
// matters only where a question is asked, for the update address with another scheme.
void remoteScenario(Remote kind, bool answerYes = false)
{
    const std::string root = freshScenario("remote-" + std::to_string(static_cast<int>(kind)));
    fs::current_path(root + "/work");
    const std::string scene = root + "/work/remote.tq3d";
    std::map<std::string, std::string> entries { { "REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", "scene=alps" },
        { "REGISTRY_VENDOR", "RemoteVendor" }, { "REGISTRY_APPNAME", "RemoteApp" } };
    // This switch sits in the scene itself, while NoRemoteOption gets the same effect from the
    // command line.
    if (kind == Remote::Ignored)
        entries["REMOTE_CONFIG_FILE_IGNORE"] = "1";
    writeScene(scene, entries);

    RemoteScript script;
    script.fetched = kind != Remote::FetchFails;
    // The server's CURRENT_CONFIG_FILE is wrong on purpose: after a successful fetch it must have
    // been replaced by the path that was opened.
    script.received = { { "FROM", "server" }, { "CURRENT_CONFIG_FILE", "from-the-server" } };
    if (kind == Remote::ForcedUpdate)
        script.received["REMOTE_CONFIG_FILE_FORCE_UPDATE_URL"] = "https://update.example/now";
    if (kind == Remote::ForcedUpdateOtherScheme)
        script.received["REMOTE_CONFIG_FILE_FORCE_UPDATE_URL"] = "file:///usr/bin/xterm";
    if (kind == Remote::NoClient) {
        shellHooks().createRemoteInitializer = nullptr; // a build without the network client
    } else {
        // Each call makes a new initializer around the same script, so repeated fetches would add
        // up in its call count.
        shellHooks().createRemoteInitializer = [&script](const QString& message) {
            script.message = message.toStdString();
            return std::make_unique<ScriptedRemoteInitializer>(script);
        };
    }
    std::vector<std::string> opened;
    // Keeps the address instead of starting a program on the desktop, and reports success as a
    // working desktop would.
    dialogHooks().openUrl = [&opened](const QUrl& address) {
        opened.push_back(address.toString().toStdString());
        return true;
    };
    answerDialogs([answerYes](QDialog&) { return int(answerYes ? QMessageBox::Yes : QMessageBox::No); });

    std::vector<std::string> arguments { scene };
    if (kind == Remote::NoRemoteOption)
        arguments.push_back("--no_remote_ini");
    auto* app = makeApplication<RecordingApplication>(arguments);
    app->setupOnce();
    const bool loaded = app->loadConfiguration();

    switch (kind) {
    case Remote::NoClient:
    case Remote::FetchFails:
        check(!loaded && app->setUp.empty(), "start-up stops");
        // A failed opening must not leave the application marked as still opening.
        check(!app->configurationOpened() && !app->openingConfiguration(), "both flags cleared");
        if (kind == Remote::FetchFails) {
            checkEqual(script.message, "Der Empfang der Konfigurationsdatei vom Server war nicht erfolgreich.",
                "the connection dialog's message");
        }
        break;
    case Remote::Fetched:
        check(loaded && script.calls == 1, "fetched once, opened");
        checkEqual(INIFile::instance().getString("FROM"), "server", "the server's configuration");
        checkEqual(INIFile::instance().getString("CURRENT_CONFIG_FILE"), scene, "the opened path is written back");
        check(opened.empty(), "nothing opened on the desktop");
        break;
    case Remote::ForcedUpdate:
    case Remote::ForcedUpdateOtherScheme: {
        check(!loaded && app->setUp.empty(), "start-up stops for the update");
        // The server's entries contain no REGISTRY_ names, so finding the path under RemoteVendor
        // and RemoteApp shows that the settings were bound to the names in the local scene.
        checkEqual(storedSetting("RemoteVendor", "RemoteApp", "RecentlyOpenedFile"), scene,
            "the opened path is in the per-user settings");
        // The https address opens whatever the answer; the file address opens only after Yes. So
        // ForcedUpdate gives one opened address, and the other scheme gives one or none.
        const bool expectOpened = kind == Remote::ForcedUpdate || answerYes;
        check(opened.size() == (expectOpened ? 1u : 0u), "the update address opened only when allowed");
        if (kind == Remote::ForcedUpdate) {
            check(shownDialogs().empty(), "a web address opens without a question");
            if (!opened.empty())
                checkEqual(opened.at(0), "https://update.example/now", "update address");
        } else {
            check(shownDialogs().size() == 1 && shownDialogs().at(0).className == "QMessageBox",
                "another scheme is asked about first");
            if (!shownDialogs().empty())
                check(shownDialogs().at(0).text.find("file:///usr/bin/xterm") != std::string::npos,
                    "the question shows the address");
        }
        break;
    }
    case Remote::NoRemoteOption:
    case Remote::Ignored:
        // The scene still holds its download request, so zero calls show that the option or the
        // switch was obeyed.
        check(loaded && script.calls == 0, "opened without asking the server");
        checkEqual(INIFile::instance().getString("CURRENT_CONFIG_FILE"), scene, "CURRENT_CONFIG_FILE");
        break;
    }
    finish();
}

// An active network with an update request must stop start-up whether or not the page can be
// shown. Without the hook, the reason appears on standard error, where the test looks for it.
void updatePageScenario(bool withPage)
{
    const std::string root = freshScenario(withPage ? "update-page" : "update-page-missing");
    fs::current_path(root + "/work");
    const std::string scene = root + "/work/net.tq3d";
    // The request already has a query, so the added items must follow with "&". The width of 5000
    // lies beyond the permitted range, and no height is given.
    writeScene(scene,
        { { "NETWORK/ACTIVE", "1" }, { "NETWORK/SERVER_COLLECTION_ID", "alps" }, { "WINDOW_WIDTH", "5000" },
            { "REMOTE_CONFIG_FILE_UPDATE_REQUEST", "https://update.example/update_ini.html?x=1" } });
    std::vector<std::string> pages;
    QSize size;
    std::string pattern;
    std::string title;
    if (!withPage)
        shellHooks().showUpdatePage = nullptr; // a build without the HTML windows
    if (withPage) {
        shellHooks().showUpdatePage = [&](const QUrl& address, const QString& pageTitle, const QSize& pageSize,
                                          const std::string& closePattern) {
            // Fully decoded, because the expected address is put together from plain version and
            // system names, which may hold characters that a URL would encode.
            pages.push_back(address.toString(QUrl::FullyDecoded).toStdString());
            size = pageSize;
            pattern = closePattern;
            title = pageTitle.toStdString();
        };
    }
    auto* app = makeApplication<RecordingApplication>({ scene });
    app->setupOnce();
    check(!app->loadConfiguration(), "the update page stops start-up");
    check(app->setUp.empty() && !app->configurationOpened(), "nothing set up");
    if (withPage) {
        check(pages.size() == 1, "the update page was shown once");
        if (!pages.empty()) {
            checkEqual(pages.at(0),
                "https://update.example/update_ini.html?x=1&collection=alps&viewer=" + getFileVersion()
                    + "&os=" + getPlatformName() + "&osversion=" + getOSVersionName(),
                "update address");
        }
        // The requested 5000 comes out as 1920, and the missing height as 800.
        check(size == QSize(1920, 800), "window size clamped into its range");
        checkEqual(pattern, "target=\"_blank\"", "close pattern");
        checkEqual(title, "3D Velmarok-Viewer", "title");
    }
    finish();
}

// ---- the home folder --------------------------------------------------------

void unwritableHomeScenario()
{
    const std::string root = freshScenario("unwritable-home");
    // The folder does not exist, so creating a file in it fails whatever rights the test runs
    // with. HOME must be changed before startApplication(), which tests the folder.
    setenv("HOME", (root + "/no-such-home").c_str(), 1);
    fs::current_path(root + "/work");
    writeScene(root + "/work/scene.tq3d", { { "FROM", "scene" } });
    answerDialogs([](QDialog& dialog) {
        savePicture(dialog, "EncodingErrorDialog");
        return int(QDialog::Accepted);
    });
    // Goes through the program's real entry point instead of RecordingApplication, because the
    // home folder is checked there. It returns its exit code, so the scenario can go on to its own
    // checks.
    auto [argc, argv] = commandLine({ root + "/work/scene.tq3d" });
    const int result = startApplication(argc, argv);
    checkEqual(std::to_string(result), "1", "exit code");
    check(shownDialogs().size() == 1 && shownDialogs().at(0).className == "EncodingErrorDialog",
        "the encoding-error dialog");
    // The scene exists and is readable, so an empty FROM shows that start-up stopped before
    // reading it.
    check(INIFile::instance().getString("FROM").empty(), "the scene was not read");
    finish();
}

class ConfigurationChoice : public ::testing::Test {
protected:
    // In this style the child runs the test program afresh instead of continuing a fork of the
    // parent, so a scenario does not inherit a Qt application, hooks or a filled store from tests
    // that ran before it.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(ConfigurationChoice, CommandLineBeforeFileOpenEvent)
{
    EXPECT_EXIT(commandLineWinsScenario(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(commandLineWinsScenario(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, StartPageDeliversTheSceneOnce)
{
    EXPECT_EXIT(startPageScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, StartPageSceneThatDoesNotOpenEndsTheLoopWithOne)
{
    // Exit code 0 belongs to the scenario, whose checks passed; the 1 in the test's name is the
    // event loop's result, compared inside it.
    EXPECT_EXIT(failedDeliveryScenario(), ::testing::ExitedWithCode(0), "from the start page could not be opened");
}

TEST_F(ConfigurationChoice, NothingNamedAndNoStartPageStopsWithAClearLine)
{
    // The brackets are escaped because the text is a regular expression, in which [e] would match
    // just the letter.
    EXPECT_EXIT(noStartPageScenario(), ::testing::ExitedWithCode(0),
        "\\[e\\] no configuration file was given, \"default.tq3d\" is missing beside the program and there is no "
        "network start page");
}

TEST_F(ConfigurationChoice, SeveralCandidatesAreOfferedInAChoiceDialog)
{
    EXPECT_EXIT(choiceDialogScenario("a.cfg"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(choiceDialogScenario("b.ini"), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, CancelledChoiceEndsWithOneWithoutAMessage)
{
    EXPECT_EXIT(choiceDialogScenario("cancel"), ::testing::ExitedWithCode(1),
        "DIALOG QInputDialog 'Konfiguration auswählen...' ''");
}

TEST_F(ConfigurationChoice, SingleCandidateIsTakenWithoutDialogAndItsSuffixSaysHowToRead)
{
    EXPECT_EXIT(singleCandidateScenario("scene.ini", false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(singleCandidateScenario("SCENE.CFG", true), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, FallbackNamesComeBeforeTheListing)
{
    // "config" has no suffix and is still read as enciphered; of the two longer names, the last
    // suffix decides.
    EXPECT_EXIT(fallbackScenario("config", true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fallbackScenario("conf.cfg.cfg", true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fallbackScenario("conf.cfg.ini", false), ::testing::ExitedWithCode(0), "");
}

// The message names the file the user asked for, not the last fallback name.
TEST_F(ConfigurationChoice, NothingUsableShowsWhichFileIsMissingAndEndsWithOne)
{
    // The [^']* stands for the scenario's folder, which differs between machines, while the rest
    // of the path must be the one asked for.
    EXPECT_EXIT(nothingUsableScenario(false), ::testing::ExitedWithCode(1),
        "DIALOG QMessageBox '' 'Die Konfigurationsdatei '[^']*/work/missing\\.tq3d' fehlt oder ist beschädigt!\nDas "
        "Programm wird nun beendet.'");
    EXPECT_EXIT(nothingUsableScenario(true), ::testing::ExitedWithCode(1),
        "DIALOG QMessageBox '' 'Die Konfigurationsdatei 'folder.ini' fehlt");
}

TEST_F(ConfigurationChoice, RemoteConfigurationThatCannotBeFetchedStopsStartup)
{
    EXPECT_EXIT(remoteScenario(Remote::NoClient), ::testing::ExitedWithCode(0),
        "asks for its remote configuration, but there is no network client");
    EXPECT_EXIT(remoteScenario(Remote::FetchFails), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, FetchedConfigurationKeepsTheOpenedPath)
{
    EXPECT_EXIT(remoteScenario(Remote::Fetched), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, ForcedUpdateRecordsThePathAndOpensOnlyWebAddressesUnasked)
{
    EXPECT_EXIT(remoteScenario(Remote::ForcedUpdate), ::testing::ExitedWithCode(0), "");
    // The same address with both answers: No must leave it unopened, Yes must open it.
    EXPECT_EXIT(remoteScenario(Remote::ForcedUpdateOtherScheme, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(remoteScenario(Remote::ForcedUpdateOtherScheme, true), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, OptionOrSwitchBypassesTheServer)
{
    EXPECT_EXIT(remoteScenario(Remote::NoRemoteOption), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(remoteScenario(Remote::Ignored), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigurationChoice, ActiveNetworkShowsTheUpdatePageAndStops)
{
    EXPECT_EXIT(updatePageScenario(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(updatePageScenario(false), ::testing::ExitedWithCode(0), "cannot be shown: there are no HTML windows");
}

TEST_F(ConfigurationChoice, UnwritableHomeShowsTheEncodingErrorAndEndsWithOne)
{
    EXPECT_EXIT(unwritableHomeScenario(), ::testing::ExitedWithCode(0), "no file can be written in the home directory");
}

// ---- in the test process ------------------------------------------------------

TEST(ConfigurationCandidates, BothSuffixesWithoutRegardToCaseSortedByBytes)
{
    const fs::path folder = testoutput::path("candidates");
    fs::remove_all(folder);
    // A folder with a matching suffix, to show that the listing goes by name alone;
    // nothingUsableScenario() builds on this.
    fs::create_directories(folder / "dir.ini");
    for (const char* name : { "b.ini", "a.cfg", "B.CFG", "c.INI", "notes.txt", ".hidden.ini" })
        std::ofstream(folder / name) << "X = 1\n";
    // Upper-case letters have smaller byte values than lower-case ones, so "B.CFG" comes before
    // "a.cfg", and "c.INI" still follows "b.ini". The hidden file is left out although its suffix
    // matches.
    const std::vector<std::string> expected { "B.CFG", "a.cfg", "b.ini", "c.INI", "dir.ini" };
    EXPECT_EQ(configurationCandidates(folder.string(), ".cfg", ".ini"), expected);
}

TEST(EncodingErrorDialog, TabFollowsTheSystemLanguage)
{
    testsupport::qtApplication();
    // French has no tab of its own and stands for the languages that fall back to English.
    const struct {
        QLocale::Language language;
        const char* tab;
    } cases[] = { { QLocale::German, "Deutsch" }, { QLocale::Italian, "Italiano" }, { QLocale::French, "English" },
        { QLocale::English, "English" } };
    for (const auto& c : cases) {
        // The language is passed in, so the result does not depend on the machine's locale.
        EncodingErrorDialog dialog(nullptr, c.language);
        ASSERT_EQ(dialog.tabs()->count(), 3);
        EXPECT_EQ(dialog.tabs()->tabText(dialog.tabs()->currentIndex()).toStdString(), c.tab) << c.language;
        auto* text = qobject_cast<QLabel*>(dialog.tabs()->currentWidget());
        // Asserted and not merely expected, since the next lines use the pointer.
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->wordWrap());
        EXPECT_TRUE(text->text().contains("Latin")) << text->text().toStdString();
    }
}

TEST(NetworkStartPageUrl, LanguageItemOnlyOffGermanSystems)
{
    INIFile store;
    // The empty store has no address, so the built-in one is used, and on a German system it stays
    // unchanged.
    EXPECT_EQ(networkStartPageUrl(store, QLocale::German).toString().toStdString(),
        "https://www.velmarok.example/index.php?id=1235");
    EXPECT_EQ(networkStartPageUrl(store, QLocale::French).toString().toStdString(),
        "https://www.velmarok.example/index.php?id=1235&L=1");
    store.setString("HTML_CONFIG_SELECTION_URL", "https://scenes.example/start");
    // This address has no query yet, so the item starts one with "?"; the default address above
    // already has an id, so it follows with "&".
    EXPECT_EQ(
        networkStartPageUrl(store, QLocale::Italian).toString().toStdString(), "https://scenes.example/start?L=1");
}

TEST(OpenExternalUrl, WebAddressesOpenAndOthersOnlyWhenTheUserAgrees)
{
    testsupport::qtApplication();
    // This test runs in the shared test process, not in a child. The hooks set below refer to
    // locals of this function and must be put back before it returns, or later tests would call
    // into dead variables.
    const ShellHooks saved = shellHooks();
    const DialogHooks savedDialogs = dialogHooks();
    std::vector<std::string> opened;
    int questions = 0;
    int answer = QMessageBox::No;
    dialogHooks().openUrl = [&opened](const QUrl& address) {
        opened.push_back(address.toString().toStdString());
        return true;
    };
    // The answer is captured by reference, so each case can set its own without installing the
    // hook again.
    dialogHooks().runDialog = [&questions, &answer](QDialog& dialog) {
        ++questions;
        EXPECT_NE(qobject_cast<QMessageBox*>(&dialog), nullptr);
        return answer;
    };
    // The upper-case HTTPS shows that the scheme is compared without regard to case. The last
    // address has no scheme: it is refused without a question, and its prepared Yes would show up
    // as a wrong opening if one were asked.
    const struct {
        const char* address;
        bool asks;
        int answer;
        bool opens;
    } cases[] = {
        { "http://example.org/a", false, QMessageBox::No, true },
        { "HTTPS://example.org/b", false, QMessageBox::No, true },
        { "file:///usr/bin/xterm", true, QMessageBox::No, false },
        { "file:///usr/bin/xterm", true, QMessageBox::Yes, true },
        { "custom-handler:run?x=1", true, QMessageBox::No, false },
        { "mailto:someone@example.org", true, QMessageBox::No, false },
        { "no scheme at all", false, QMessageBox::Yes, false },
    };
    for (const auto& c : cases) {
        // Both records start afresh for each case, so the counts below belong to one address
        // alone.
        opened.clear();
        questions = 0;
        answer = c.answer;
        EXPECT_EQ(openExternalUrl(QUrl(QString::fromUtf8(c.address))), c.opens) << c.address;
        EXPECT_EQ(questions, c.asks ? 1 : 0) << c.address;
        // Checked besides the return value, so a true result without a call to the desktop hook,
        // or a refused address that was opened all the same, is noticed.
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.address;
    }
    shellHooks() = saved;
    dialogHooks() = savedDialogs;
}
