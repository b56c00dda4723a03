/*
 * Checks the HTML description views from the inside out: operations on a page's text, the text
 * view with links clicked by mouse, pages named in settings, the web-service template, and the
 * main window's description area, which follows the selection. ViewFixture supplies a view with a
 * Recorder listening to it and a temporary folder for pages. Clicks travel through the real
 * browser widget, while printing and opening addresses end in hooks. Hooks, environment, current
 * folder and folder registry belong to the whole process, so a test that changes them resets them
 * before it ends.
 */
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPHtmlWidgetDocument.h"
#include "terrain/ui/SHPHtmlWidgetEventListener.h"
#include "terrain/ui/SHPHtmlWidgetText.h"
#include "terrain/ui/SHPHtmlWidgetWebserviceController.h"
#include "terrain/ui/SHPMultiHtmlWidget.h"

#include "UiTestSupport.h"
#include "tests/CapturedLog.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include "config/INIFile.h"
#include "shapelib/IniParameterHtmlPage.h"
#include "shapelib/SHPSelectionEventListener.h"
#include "terrain/base/DialogHooks.h"
#include "config/IniConfigLookup.h"
#include "foundation/ConfigLookup.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>

namespace descriptionviews {

using shp::SHPHtmlWidgetDocument;

// ---- the document operations ----

TEST(HtmlDocument, ElementsAreChosenFromEitherEndAndHtmlGoesAfterTheirEnd)
{
    // The index counts from 1 at the start of the page and from -1 at its end; 0 and anything
    // beyond the number of elements selects nothing.
    struct Case {
        const char* page;
        const char* tag;
        int index;
        bool selected;
        const char* after; // the page after inserting "<i>X</i>"
    };
    // Tag names match in either case. A p without an end tag ends where the next p or the closing
    // body tag begins. Elements count in the order of their start tags, so div 1 is the outer one
    // and the insertion goes behind its own end tag, not the inner one's. Tags inside comments and
    // scripts do not count.
    const Case cases[] = {
        { "<body><p>a</p><p>b</p></body>", "p", -1, true, "<body><p>a</p><p>b</p><i>X</i></body>" },
        { "<body><p>a</p><p>b</p></body>", "P", 1, true, "<body><p>a</p><i>X</i><p>b</p></body>" },
        { "<body><p>a<p>b</body>", "p", 1, true, "<body><p>a<i>X</i><p>b</body>" },
        { "<body><p>a<p>b</body>", "p", -1, true, "<body><p>a<p>b<i>X</i></body>" },
        { "<div><div>in</div>out</div>", "div", 1, true, "<div><div>in</div>out</div><i>X</i>" },
        { "<body><h1>no paragraph</h1></body>", "p", -1, false, nullptr },
        { "<p>a</p><p>b</p>", "p", 3, false, nullptr },
        { "<p>a</p><p>b</p>", "p", -3, false, nullptr },
        { "<p>a</p>", "p", 0, false, nullptr },
        { "<!-- <p>x</p> --><script>var p = '<p>';</script><b>t</b>", "p", -1, false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        QString shown;
        // The callback receives the whole page after a change, so a string that stays empty means
        // that nothing was handed out.
        SHPHtmlWidgetDocument document(QString::fromUtf8(c.page), [&](const QString& html) { shown = html; });
        EXPECT_EQ(document.selectElement(QString::fromLatin1(c.tag), c.index), c.selected);
        if (c.selected) {
            ASSERT_TRUE(document.insertHtml(QStringLiteral("<i>X</i>")));
            EXPECT_EQ(shown, QString::fromUtf8(c.after));
        } else {
            // Without a selected element the insertion has to fail, leave the page alone and say
            // so in the log.
            testsupport::CapturedLog log(1);
            EXPECT_FALSE(document.insertHtml(QStringLiteral("<i>X</i>")));
            EXPECT_NE(log.take().find("No position to insert the image specified"), std::string::npos);
            EXPECT_TRUE(shown.isEmpty());
        }
    }
}

TEST(HtmlDocument, InputValuesAndLinkTargets)
{
    // Covers the three ways to write an attribute: bare, in single quotes and in double quotes.
    // Entities are decoded, so "Grat &amp; Spitze" is read as "Grat & Spitze".
    const SHPHtmlWidgetDocument document(QStringLiteral(
        "<form><input type=text name=ort value=Alm><input name='gipfel' value=\"Grat &amp; Spitze\">"
        "<input name=\"leer\"></form><a href=\"bild.jpg\" target=\"_blank\">Bild</a><a href=seite.html>S</a>"));
    EXPECT_EQ(document.inputValue("ort"), "Alm");
    EXPECT_EQ(document.inputValue("gipfel"), "Grat & Spitze");
    EXPECT_EQ(document.inputValue("leer"), "");
    // A field that does not exist gives the same empty string as one without a value; callers
    // cannot tell the two apart.
    EXPECT_EQ(document.inputValue("fehlt"), "");
    EXPECT_EQ(document.linkTarget("bild.jpg"), "_blank");
    EXPECT_EQ(document.linkTarget("seite.html"), "");
}

// ---- the view ----

struct Recorder : shp::SHPHtmlWidgetEventListener {
    QStringList navigations;
    int closings = 0;
    int printsFinished = 0;
    // Called from beforeNavigate when the page's print address comes by, which is before printing
    // starts, so a test can still change the page at that point.
    std::function<void()> onPrint;
    // The flag is left as the view passed it, so this listener only watches and does not influence
    // where the view goes.
    void beforeNavigate(const QString& address, bool&) override
    {
        navigations << address;
        if (address == QLatin1String("javascript:window.print()") && onPrint)
            onPrint();
    }
    void windowClosing() override { ++closings; }
    void printingFinished() override { ++printsFinished; }
};

// A page object that says whether it was deleted.
struct CountedPage : shp::LSHtmlPage {
    std::string path;
    // Points to a flag in the test, which has to outlive the page object; the destructor sets it.
    bool* deleted;
    CountedPage(std::string p, bool* d)
        : path(std::move(p))
        , deleted(d)
    {
    }
    ~CountedPage() override { *deleted = true; }
    std::string pagePath() const override { return path; }
};

// Gives each test a new view of 500 by 400 pixels, registered with a new recorder, and a folder
// that is removed afterwards.
struct ViewFixture : testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<shp::SHPHtmlWidgetText> view;
    Recorder recorder;
    void SetUp() override
    {
        // The application object has to exist before the first widget is constructed; Qt aborts
        // otherwise.
        uitest::application();
        uitest::freshConfiguration({});
        view = std::make_unique<shp::SHPHtmlWidgetText>();
        view->addEventListener(&recorder);
        view->resize(500, 400);
    }
    // The print hook is static and captures locals of the test. Clearing it here also covers a
    // test that ends early on a failed ASSERT.
    void TearDown() override { shp::SHPAbstractHtmlWidget::setPrintDialogHook({}); }
    QString write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }
    // Clicks the link whose text is the anchor's in the browser.
    void clickLink(const QString& text)
    {
        QTextBrowser* browser = view->textBrowser();
        view->show();
        // The page has to be laid out on screen before a text position can be turned into a point
        // to click.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Takes the first match and ignores case, so the link's text must not occur earlier on the
        // page.
        QTextCursor found = browser->document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor inside(browser->document());
        // One character into the match, so that the point lies within the anchor and not on its
        // border with the text before it.
        inside.setPosition(found.selectionStart() + 1);
        const QPoint at = browser->cursorRect(inside).center();
        // cursorRect is given in viewport coordinates, and the viewport is the widget that
        // receives the browser's mouse events.
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(ViewFixture, APageObjectWithoutPageIsDeletedAndNothingChanges)
{
    const QString page = write("a.html", "<html><body><p>Alm</p></body></html>");
    view->displayPage(page);
    bool deleted = false;
    // The view takes ownership of the object. One with an empty path has nothing to show, so it is
    // deleted at once and the earlier page remains.
    view->displayLSPage(new CountedPage("", &deleted));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(view->pageObject(), nullptr);
    EXPECT_TRUE(view->pageText().contains("Alm"));

    // Despite its name, this turns true when the second object is deleted; false below means that
    // it is still alive.
    bool kept = false;
    auto* object = new CountedPage(page.toStdString(), &kept);
    view->displayLSPage(object);
    EXPECT_EQ(view->pageObject(), object);
    // A language change asks the page object again.
    QEvent change(QEvent::LanguageChange);
    // The same object is displayed again while the view already owns it. It must not be deleted as
    // the predecessor of itself, which the two checks after this look at.
    QCoreApplication::sendEvent(view.get(), &change);
    EXPECT_EQ(view->pageObject(), object);
    EXPECT_FALSE(kept);
    // Plain HTML has no page object behind it, so the one owned until now is released.
    view->setHtml("<p>anders</p>");
    EXPECT_TRUE(kept);
}

TEST_F(ViewFixture, ScriptAddressesOtherThanPrintAndCloseAreRefusedAndThePageStays)
{
    view->displayPage(write("a.html", "<html><body><p>Alm</p>"
                                      "<a href=\"javascript:alert(1)\">Alarm</a> "
                                      "<a href=\"file:///etc/hostname\" target=\"_blank\">Datei</a></body></html>"));
    const QUrl before = view->currentUrl();
    std::vector<QUrl> opened;
    // Catches whatever would go to the desktop; an empty list at the end shows that neither link
    // got that far.
    dialogHooks().openUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    testsupport::CapturedLog log(1);
    // The script arrives both by a direct call and by a clicked link.
    view->evaluateJavaScript("alert(1)");
    clickLink("Alarm");
    // This link has a target and is therefore meant for the desktop, but it is a file address, so
    // it is turned down with a message of its own.
    clickLink("Datei");
    const std::string lines = log.take();
    // The hook refers to the local list, so it is removed before the checks, one of which could
    // end the test early elsewhere.
    dialogHooks().openUrl = nullptr;
    EXPECT_NE(lines.find("'javascript:alert(1)' is refused"), std::string::npos) << lines;
    EXPECT_NE(lines.find("not opening 'file:///etc/hostname'"), std::string::npos) << lines;
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(view->currentUrl(), before);
    EXPECT_TRUE(view->pageText().contains("Alm"));
}

TEST_F(ViewFixture, ALinkWithATargetGoesToTheDesktopOnlyAsAWebAddress)
{
    view->displayPage(write("a.html", "<html><body><p><a href=\"https://bilder.example.org/hut.jpg\" "
                                      "target=\"_blank\">Bild</a></p></body></html>"));
    const QUrl before = view->currentUrl();
    std::vector<QUrl> opened;
    dialogHooks().openUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    clickLink("Bild");
    dialogHooks().openUrl = nullptr;
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://bilder.example.org/hut.jpg"));
    // The target opened outside, so the view itself must not have moved to the picture.
    EXPECT_EQ(view->currentUrl(), before);
}

TEST_F(ViewFixture, APageThatClosesItsWindowLeavesAFreshEmptyView)
{
    view->displayPage(write("a.html", "<html><body><p>Alm <a href=\"javascript:window.close()\">Zu</a></p></body></html>"));
    // Remembered for comparison only and not used after the click, since closing the page replaces
    // the browser widget.
    QTextBrowser* old = view->textBrowser();
    clickLink("Zu");
    EXPECT_EQ(recorder.closings, 1);
    EXPECT_NE(view->textBrowser(), old);
    EXPECT_TRUE(view->pageText().trimmed().isEmpty());
    // The address is emptied along with the text, so the view no longer claims to show the closed
    // page.
    EXPECT_TRUE(view->currentUrl().isEmpty());
}

// The page's print link: the listener puts a picture in before printing, the
// PDF holds it (poppler's pdfimages), and the page comes back without it.
TEST_F(ViewFixture, PrintingThroughThePagesLinkWritesAPdfWithTheInsertedPicture)
{
    // The picture in the PDF can only be confirmed with this external tool, so the test is skipped
    // where it is not installed.
    if (QStandardPaths::findExecutable("pdfimages").isEmpty())
        GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    QImage picture(200, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString pictureFile = dir.filePath("profil.png");
    ASSERT_TRUE(picture.save(pictureFile));
    view->displayPage(write("hut.html", "<html><body><h2>Hütte</h2><p>Offen im Sommer.</p>"
                                        "<p><a href=\"javascript:window.print()\">Drucken</a></p></body></html>"));
    // Runs during the click on the print link. The caller owns what document() returns, hence the
    // unique_ptr. Index -1 picks the last paragraph, the one with the link, and the picture goes
    // behind it.
    recorder.onPrint = [&] {
        std::unique_ptr<SHPHtmlWidgetDocument> document(view->document());
        ASSERT_TRUE(document);
        ASSERT_TRUE(document->selectElement("p", -1));
        document->insertHtml(QStringLiteral("<p align=\"center\"><img src=\"%1\"></p>")
                                 .arg(QUrl::fromLocalFile(pictureFile).toString()));
    };
    // Written beside the test program and not into the temporary folder, so the PDF can be looked
    // at afterwards.
    const QString pdf = QDir(QCoreApplication::applicationDirPath()).filePath("test-pictures/description-print.pdf");
    QDir().mkpath(QFileInfo(pdf).path());
    // A PDF from an earlier run would satisfy the check for its existence.
    QFile::remove(pdf);
    // Replaces the print dialog: it directs the printer to the PDF file and returns true to go
    // ahead. The page source is checked here because the picture has to be in place before
    // printing begins.
    shp::SHPAbstractHtmlWidget::setPrintDialogHook([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        EXPECT_TRUE(view->pageSource().contains("profil.png"));
        return true;
    });
    clickLink("Drucken");
    EXPECT_EQ(recorder.printsFinished, 1);
    ASSERT_TRUE(QFileInfo::exists(pdf));

    QProcess images;
    images.start("pdfimages", { "-list", pdf });
    ASSERT_TRUE(images.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(images.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // A header of two lines, then one line per picture.
    EXPECT_GE(lines.size(), 3) << lines.join('\n').toStdString();

    // The listener that put the picture in loads the page again (as the
    // program's print listener does).
    view->refresh();
    // The insertion changed only the page held by the view. The file on disk was not touched, so
    // reading it again drops the picture.
    EXPECT_FALSE(view->pageSource().contains("profil.png"));
}

// ---- pages from settings ----

TEST(IniParameterHtmlPage, ListElementsAndTheWarningForAnIndexBeyondTheList)
{
    uitest::freshConfiguration({});
    // The pages are read in the language now chosen.
    const std::string suffix = ini_parameters::localizedKey("");
    // The keys without the language suffix lead to "plain.html", which none of the checks expects:
    // reading that name would mean that the language was ignored.
    uitest::freshConfiguration({ { "KANAL_SEITE" + suffix + "_0", "eins.html" },
        { "KANAL_SEITE" + suffix + "_1", "zwei.html" }, { "KANAL_SEITE_1", "plain.html" }, { "START" + suffix, "start.html" },
        { "START", "plain.html" }, { "X_START" + suffix, "x.html" } });
    const ini_parameters::IniParameter<std::string> list("KANAL_SEITE", "");
    // The index goes behind the suffix, so element 1 is KANAL_SEITE, the suffix and "_1", which
    // holds zwei.html.
    EXPECT_EQ(shp::IniParameterHtmlPage(list, 1, "").pagePath(), "zwei.html");
    testsupport::CapturedLog log(50);
    // The list has elements 0 and 1 only. Index 3 gives an empty path and a warning that names the
    // key and the index.
    EXPECT_EQ(shp::IniParameterHtmlPage(list, 3, "").pagePath(), "");
    const std::string lines = log.take();
    EXPECT_NE(lines.find("Cannot access KANAL_SEITE" + suffix + "[3]. No Html page will be displayed"), std::string::npos) << lines;
    const ini_parameters::IniParameter<std::string> start("START", "");
    // Index -1 reads the parameter as a single value. The third argument is put in front of the
    // key, so "X_" leads to X_START in the next check.
    EXPECT_EQ(shp::IniParameterHtmlPage(start, -1, "").pagePath(), "start.html");
    EXPECT_EQ(shp::IniParameterHtmlPage(start, -1, "X_").pagePath(), "x.html");
}

// ---- the web-service page ----

TEST(WebserviceController, ZoomLevelsAndTheFilledTemplate)
{
    uitest::application();
    uitest::freshConfiguration({});
    // Earth-centred coordinates in metres. On the x axis this is latitude 0, longitude 0, 3000 m
    // above the equatorial radius. The controller's callback reads the array by reference, so
    // changing it later moves the eye.
    double eye[3] = { 6378137.0 + 3000.0, 0.0, 0.0 };
    shp::SHPHtmlWidgetWebserviceController controller(
        [&](double out[3]) {
            std::copy(eye, eye + 3, out);
            return true;
        },
        [](double, double) { return 0.0; });
    // The expected levels fit 5 + 1 plus the number of limits above the height: 3000 is below
    // 10000 and 5000, giving 8; 500 is below all four, giving 10; 20000 is below none, giving 6.
    controller.setZoomLevels({ 10000, 5000, 2000, 1000 }, 5);
    EXPECT_EQ(controller.zoomLevel(3000), 8u);
    EXPECT_EQ(controller.zoomLevel(500), 10u);
    EXPECT_EQ(controller.zoomLevel(20000), 6u);

    controller.setPageTemplate("<p>%%LAT%% %%LON%% z%%ZOOM_LEVEL%%</p>");
    shp::SHPHtmlWidgetText view;
    controller.setHtmlWidget(&view);
    controller.updateHtmlPage();
    EXPECT_EQ(view.pageText().trimmed(), "0 0 z8");
    // Second position: 45° north; the template keeps its placeholders.
    const double r = 6378137.0 + 500.0;
    // Equal x and z put the eye at 45 degrees. The expected z10 needs a height of 500 m, so height
    // counts from a sphere of 6378137 m; above the flattened ellipsoid this point would be some 10
    // km up and give a lower level.
    eye[0] = r * std::sqrt(0.5);
    eye[2] = r * std::sqrt(0.5);
    controller.updateHtmlPage();
    EXPECT_EQ(view.pageText().trimmed(), "45 0 z10");
    EXPECT_TRUE(controller.pageTemplate().contains("%%LAT%%"));
}

// ---- the main window's description area ----

TEST(DescriptionArea, TheSelectedObjectsPageShowsAndNoSelectionEmptiesIt)
{
    QTemporaryDir dir;
    const QString start = dir.filePath("start.html");
    const QString hut = dir.filePath("hut.html");
    for (const auto& [path, text] : { std::pair { start, QByteArray("<p>Willkommen</p>") },
             std::pair { hut, QByteArray("<p>Hütte am Grat</p>") } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The start page is set with and without the German suffix, so it is found under either key.
    uitest::freshConfiguration({ { "HTML_START_PAGE_DE", start.toStdString() }, { "HTML_START_PAGE", start.toStdString() } });
    MainWidget window(uitest::application(), QStringLiteral("1"));
    auto* container = new QWidget(window.mainSplitter());
    auto* view = new QWidget;
    view->setObjectName("MainTerrainEngine");
    window.setupEngine(view, container);
    window.setCentralWidget(window.coloredFrame());
    ASSERT_TRUE(window.multiHtmlWidget());
    ASSERT_TRUE(window.descriptionView());
    EXPECT_EQ(window.multiHtmlWidget()->tabText(0), "Legende");
    EXPECT_TRUE(window.descriptionView()->pageText().contains("Willkommen"));
    EXPECT_TRUE(window.action("actionDescription")->isEnabled());
    EXPECT_TRUE(window.action("actionPrintDescription")->isEnabled());

    // The page belonging to an object comes from its HTML_IMG attribute, here a full path to the
    // file.
    shapetest::MemoryLayer layer(wkbLineString, { { "HTML_IMG", OFTString } });
    layer.add(shapetest::line({ { 600000, 5200000 }, { 601000, 5200000 } }), { { "HTML_IMG", hut.toStdString() } });
    shp::SHPShapefile file(false, true, 0);
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPObject* object = shapetest::firstObject(file);
    ASSERT_TRUE(object);
    // Selection reaches the window through the shared dispatcher, without a call to the window
    // itself. The page is checked right after, with no event loop in between, so the view has to
    // follow within the dispatch.
    shp::SHPSelectionEventDispatcher::instance().dispatch(object, nullptr, false);
    EXPECT_TRUE(window.descriptionView()->pageText().contains("Hütte am Grat"));
    // A null object means that nothing is selected. The view is emptied, not sent back to the
    // start page, and with nothing to print the print entry is disabled.
    shp::SHPSelectionEventDispatcher::instance().dispatch(nullptr, nullptr, false);
    EXPECT_TRUE(window.descriptionView()->pageText().trimmed().isEmpty());
    EXPECT_FALSE(window.action("actionPrintDescription")->isEnabled());
}

// Page names without a folder, as scenes write them, are looked for in the
// HTML folders (HTML_DIR) and then in the user's own "html" folder,
// wherever the program was started; a group of the layer tree shows its
// configured page when it is clicked.
TEST(DescriptionArea, BarePageNamesAreFoundInTheHtmlFoldersAndAGroupShowsItsPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The user's data lives in the temporary folder for this test.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Has to precede getAppDataDirectory, which derives the user's folder from this variable. The
    // ASSERT on the path then makes sure that nothing is written into the real data folder.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    const QString htmlDir = dir.filePath("html_img");
    const QString userHtml = QString::fromStdString(getAppDataDirectory()) + QStringLiteral("/html");
    ASSERT_TRUE(userHtml.startsWith(dir.path())) << userHtml.toStdString();
    QDir().mkpath(htmlDir);
    QDir().mkpath(userHtml);
    // No page lies in both folders: alm.htm exists only in the user's folder and the others only
    // in the HTML folder, so each text found tells which folder was searched.
    const std::vector<std::pair<QString, QByteArray>> pages { { htmlDir + "/start.htm", "<p>Willkommen im Tal</p>" },
        { htmlDir + "/hut.htm", "<p>Hütte am Grat</p>" }, { htmlDir + "/huetten.htm", "<p>Alle Hütten</p>" },
        { userHtml + "/alm.htm", "<p>Almhütte Sonnseite</p>" } };
    for (const auto& [path, text] : pages) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(text);
    }
    uitest::freshConfiguration({ { "HTML_START_PAGE_DE", "start.htm" }, { "HTML_START_PAGE", "start.htm" },
        { "HTML_DIR", htmlDir.toStdString() }, { "SHAPE_ITEM_ICON_NAME_0", "Hütten" },
        { "SHAPE_ITEM_ICON_HTMLPAGE_0", "huetten.htm" } });
    // The folders as the program sets them up from its configuration.
    const ConfigLookup* previousLookup = ConfigLookup::installed();
    // The order matters: the configuration is already in place, the lookup makes it readable to
    // the registry, and clear() removes folders left from earlier before setupFromIni reads
    // HTML_DIR.
    installIniConfigLookup();
    FolderRegistry::clear();
    FolderRegistry::setupFromIni();
    // Started elsewhere than beside the pages.
    const QString started = QDir::currentPath();
    // The pages lie in subfolders of this one, so a bare name resolved against the current folder
    // would find nothing.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        // The inner block ends the life of the window, layer and objects before the folders,
        // lookup and environment they work with are put back.
        MainWidget window(uitest::application(), QStringLiteral("1"));
        auto* container = new QWidget(window.mainSplitter());
        auto* view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        window.setupEngine(view, container);
        window.setCentralWidget(window.coloredFrame());
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(window.descriptionView());
        EXPECT_TRUE(window.descriptionView()->pageText().contains("Willkommen im Tal"))
            << window.descriptionView()->pageText().toStdString();

        shapetest::MemoryLayer layer(wkbLineString, { { "HTML_IMG", OFTString } });
        layer.add(shapetest::line({ { 600000, 5200000 }, { 601000, 5200000 } }), { { "HTML_IMG", "hut.htm" } });
        layer.add(shapetest::line({ { 600000, 5201000 }, { 601000, 5201000 } }), { { "HTML_IMG", "alm.htm" } });
        layer.add(shapetest::line({ { 600000, 5202000 }, { 601000, 5202000 } }), { { "HTML_IMG", "fehlt.htm" } });
        shp::SHPShapefile file(false, true, 0);
        ASSERT_TRUE(layer.openIn(file));
        std::vector<shp::SHPObject*> objects;
        // The checks below rely on the objects coming in the order they were added: 0 has hut.htm,
        // 1 has alm.htm and 2 has fehlt.htm, which exists nowhere.
        for (const auto& entry : file.objects())
            objects.push_back(entry.second);
        ASSERT_EQ(objects.size(), 3u);
        auto& dispatcher = shp::SHPSelectionEventDispatcher::instance();
        dispatcher.dispatch(objects[0], nullptr, false);
        EXPECT_TRUE(window.descriptionView()->pageText().contains(QString::fromUtf8("Hütte am Grat")))
            << "found in the HTML folder: " << window.descriptionView()->pageText().toStdString();
        dispatcher.dispatch(objects[1], nullptr, false);
        EXPECT_TRUE(window.descriptionView()->pageText().contains(QString::fromUtf8("Almhütte Sonnseite")))
            << "found in the user's folder: " << window.descriptionView()->pageText().toStdString();
        dispatcher.dispatch(objects[2], nullptr, false);
        EXPECT_TRUE(window.descriptionView()->pageText().contains("Seite nicht gefunden"))
            << "a page found nowhere is said missing: " << window.descriptionView()->pageText().toStdString();

        // The group "Hütten" of the layer tree, clicked.
        shp::SHPListView* tree = window.shapeWidget() ? window.shapeWidget()->listView() : nullptr;
        ASSERT_NE(tree, nullptr);
        // The name ties the group to its page: it equals SHAPE_ITEM_ICON_NAME_0, and the page is
        // the SHAPE_ITEM_ICON_HTMLPAGE entry with the same index 0.
        QTreeWidgetItem* group = tree->createGroupItem(nullptr, QString::fromUtf8("Hütten"));
        ASSERT_NE(group, nullptr);
        tree->scrollToItem(group);
        QApplication::processEvents();
        const QRect at = tree->visualItemRect(group);
        ASSERT_TRUE(tree->viewport()->rect().contains(at.center()));
        // Clicked near the right end of the row, away from its left end, where a tree row can have
        // a branch arrow or check box that would take the click.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(at.right() - 5, at.center().y()));
        ASSERT_TRUE(group->isSelected());
        EXPECT_TRUE(window.descriptionView()->pageText().contains(QString::fromUtf8("Alle Hütten")))
            << "the group's page: " << window.descriptionView()->pageText().toStdString();
        // Clears the selection while the window and the selected objects still exist; both go at
        // the end of this block.
        dispatcher.dispatch(nullptr, nullptr, false);
    }
    QDir::setCurrent(started);
    // The registered folders lie in the temporary directory, which is removed with this test, so
    // later tests must not find them.
    FolderRegistry::clear();
    ConfigLookup::install(previousLookup);
    // qgetenv gives a null array for a variable that was not set and an empty one for a variable
    // set to nothing, so isNull brings back exactly the earlier state.
    if (savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);
}

} // namespace descriptionviews
