// The error-report dialog: its log view and sizes, and the mail it hands to
// the desktop. Each scenario runs in a child process of its own with its own
// home and log files (ShellScenario.h); the desktop's mail program is a
// recording hook.

#include "terrain/ui/ErrorReportDialog.h"
#include "terrain/base/LogRerouting.h"
#include "terrain/base/DialogHooks.h"
#include "tests/terrain/ShellScenario.h"

#include "config/INIFile.h"
#include "config/IniCipherTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QTest>
#include <QUrlQuery>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace shellscenario;

namespace {

// Returned with no owner and not deleted by the scenarios, so it lives until the child process
// ends. QApplication keeps a reference to argc and uses argv for its whole life, so what
// commandLine() hands out must last as long. Each scenario calls this before it builds a widget.
QApplication* makeQtApplication()
{
    auto [argc, argv] = commandLine({});
    return new QApplication(*argc, argv);
}

// Fresh home; err.log (and out.log when asked) with known lines.
void prepareLogs(const std::string& name, bool withOutputLog)
{
    // Comes before the first question for a log path, so both paths are asked for within the new
    // scenario.
    freshScenario(name);
    fs::create_directories(fs::path(currentErrorLogPath()).parent_path());
    // An ofstream makes no folders, hence create_directories first. The temporary stream closes at
    // the end of the statement, so the line is on disk before a dialog reads it.
    std::ofstream(currentErrorLogPath()) << "error line\n";
    // Removed in either case, so that withOutputLog == false really means no out.log.
    fs::remove(currentOutputLogPath());
    if (withOutputLog)
        std::ofstream(currentOutputLogPath()) << "output line\n";
}

void logViewScenario()
{
    makeQtApplication();
    prepareLogs("report-logs", true);
    ErrorReportDialog::forgetSize();
    ErrorReportDialog dialog("report");
    checkEqual(dialog.windowTitle().toStdString(), "Fehlerbericht senden", "title");
    checkEqual(dialog.toggleButton()->text().toStdString(), "Fehlerbericht >>", "toggle at first");
    // isHidden() rather than !isVisible(): before show() no child is visible, so isVisible() could
    // not tell a log view that was hidden on purpose.
    check(dialog.logView()->isHidden() && dialog.logLabel()->isHidden(), "logs hidden at first");
    check(dialog.logView()->minimumSize() == QSize(400, 300), "log view minimum size");

    dialog.show();
    // Lets the layout settle before the size is read; the later comparisons are exact and depend
    // on it.
    QApplication::processEvents();
    const QSize initial = dialog.size();
    dialog.toggleButton()->click();
    QApplication::processEvents();
    const QSize afterFirst = dialog.size();
    check(afterFirst.height() > initial.height(), "the layout makes room for the logs");
    check(dialog.logView()->isVisible() && dialog.logLabel()->isVisible(), "logs shown");
    checkEqual(dialog.toggleButton()->text().toStdString(), "<< Fehlerbericht", "toggle while shown");
    // Each log brings its own newline, which puts the separator on a line by itself.
    checkEqual(dialog.logView()->toPlainText().toStdString(), "error line\n-------------------------\noutput line\n",
        "both logs, separated");
    {
        const QString folder = QStringLiteral(VELMAROK_TEST_PICTURE_DIR);
        QDir().mkpath(folder);
        dialog.grab().save(folder + "/ErrorReportDialog_logs.png");
    }

    dialog.toggleButton()->click();
    QApplication::processEvents();
    check(dialog.logView()->isHidden(), "hidden again");
    check(dialog.size() == initial, "the second click goes back to the size before the first");
    checkEqual(dialog.toggleButton()->text().toStdString(), "Fehlerbericht >>", "toggle after hiding");
    dialog.toggleButton()->click();
    QApplication::processEvents();
    check(dialog.size() == afterFirst, "the third click gives the size of the first");

    // Without out.log: the error log alone, no separator.
    fs::remove(currentOutputLogPath());
    // The logs are showing here, so the first click hides them and the second shows them again.
    // The removed out.log must be missing from the text by then, so the files have to be read anew
    // on showing, not just once. Only text is compared, so no events need processing.
    dialog.toggleButton()->click();
    dialog.toggleButton()->click();
    checkEqual(dialog.logView()->toPlainText().toStdString(), "error line\n", "the error log alone");
    finish();
}

// The status picture stored in the program's enciphered form, under a name
// without an image suffix: it shows only when the loader deciphers it.
void statusImageScenario()
{
    // Must precede the dialog: QPixmap, which the label holds, needs a running application object.
    makeQtApplication();
    const std::string root = freshScenario("report-status-image");
    installIniCiphers();
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(QColor(255, 140, 0));
    QPainter painter(&picture);
    // The blue square covers pixels 16 to 31 both ways, in the middle of 48 by 48. So (2, 2) stays
    // orange and (24, 24) is blue, the two points sampled below.
    painter.fillRect(16, 16, 16, 16, QColor(0, 90, 200));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    check(picture.save(&buffer, "PNG"), "picture encoded");
    // Works in place on the encoded PNG, so bytes.size() is still the length to write.
    encipherContent(reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(bytes.size()));
    const std::string path = root + "/status.img";
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    // Set before the dialog is built, because the label is looked up right after construction,
    // without show().
    INIFile::instance().setString("ERROR_REPORT/STATUS_IMAGE", path);

    ErrorReportDialog dialog("report");
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("statusImage"));
    check(label != nullptr, "the status picture's label");
    // The lines below dereference label, so this relies on finish() not returning.
    if (!label)
        finish();
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    check(shown.size() == QSize(48, 48), "the deciphered picture is shown");
    check(shown.pixelColor(2, 2) == QColor(255, 140, 0) && shown.pixelColor(24, 24) == QColor(0, 90, 200),
        "with its colours");
    dialog.show();
    QApplication::processEvents();
    const QImage grabbed = dialog.grab().toImage();
    {
        const QString folder = QStringLiteral(VELMAROK_TEST_PICTURE_DIR);
        QDir().mkpath(folder);
        grabbed.save(folder + "/ErrorReportDialog_status_image.png");
    }
    // mapTo() counts in logical pixels, the grabbed image in device pixels. At a ratio of 2, the
    // logical point (40, 30) is pixel (80, 60) of the image.
    const QPoint centre = label->mapTo(&dialog, label->rect().center()) * grabbed.devicePixelRatio();
    check(grabbed.pixelColor(centre) == QColor(0, 90, 200), "the dialog draws it");
    const QLabel* question = nullptr;
    for (const QLabel* candidate : dialog.findChildren<QLabel*>())
        if (candidate->text().startsWith(QStringLiteral("Beim Ausführen")))
            question = candidate;
    // label->width() is one past the label's last column, so the two may touch but not overlap.
    check(question && label->mapTo(&dialog, QPoint(label->width(), 0)).x() <= question->mapTo(&dialog, QPoint(0, 0)).x(),
        "left of the question");
    finish();
}

// Only Sent makes the openUrl hook report success. The numeric value also ends the scenario name,
// "report-send-0" to "report-send-2", so the cases don't share a home.
enum class Mail { Sent, NoMailProgram, AddressWithHeaders };

void sendScenario(Mail kind)
{
    makeQtApplication();
    prepareLogs("report-send-" + std::to_string(static_cast<int>(kind)), true);
    INIFile& store = INIFile::instance();
    store.setString("ERROR_REPORT/MAIL_ADDRESS",
        kind == Mail::AddressWithHeaders ? "help@alps.example?attach=/etc/passwd" : "help@alps.example");
    // The "&" would end the subject early if it went into the query unescaped: "Problem " would
    // remain, and " more" would become an item of its own.
    store.setString("ERROR_REPORT/MAIL_SUBJECT", "Problem & more");

    std::vector<QUrl> opened;
    // Holds opened by reference, so the vector has to outlive every call of the hook. Returning
    // false plays a desktop without a mail program.
    dialogHooks().openUrl = [&opened, kind](const QUrl& address) {
        opened.push_back(address);
        return kind == Mail::Sent;
    };
    std::vector<std::string> warnings;
    // Answers at once, as there is nobody to press a button. Message boxes are recorded as
    // "title|text", the form the expected warning is written in.
    dialogHooks().runDialog = [&warnings](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            warnings.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
        return int(QMessageBox::Ok);
    };

    // Line break, "=" and "#" all have to survive the address; a bare "#" would start the fragment
    // and cut the body off there.
    ErrorReportDialog dialog("Der Bericht\n= zweite Zeile #1");
    dialog.sendReport();
    check(dialog.result() == QDialog::Accepted, "the dialog closes with accept");
    // Holds for all three kinds: whether or not the mail went out, no .bak file stays behind and
    // the logs themselves are kept.
    check(!fs::exists(currentErrorLogPath() + ".bak") && !fs::exists(currentOutputLogPath() + ".bak"),
        "the copies are gone");
    check(fs::exists(currentErrorLogPath()) && fs::exists(currentOutputLogPath()), "the logs stay");

    if (kind == Mail::AddressWithHeaders) {
        check(opened.empty(), "an address with headers is not handed to the mail program");
    } else {
        check(opened.size() == 1, "one mail");
        if (!opened.empty()) {
            const QUrl& mail = opened.front();
            checkEqual(mail.scheme().toStdString(), "mailto", "scheme");
            checkEqual(mail.path().toStdString(), "help@alps.example", "recipient");
            const QUrlQuery query(mail);
            checkEqual(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), "Problem & more", "subject");
            const std::string body = query.queryItemValue("body", QUrl::FullyDecoded).toStdString();
            // rfind() with position 0 can match only at the start, which makes it a test for a
            // prefix.
            check(body.rfind("Der Bericht\n= zweite Zeile #1", 0) == 0, "the body begins with the report: " + body);
            check(body.find(currentErrorLogPath()) != std::string::npos
                    && body.find(currentOutputLogPath()) != std::string::npos,
                "the body names the logs to attach: " + body);
            // Subject and body are the two items; a third would mean that some text had broken out
            // of its value.
            check(query.queryItems().size() == 2, "no other header");
        }
    }
    if (kind == Mail::Sent) {
        check(warnings.empty(), "no warning");
    } else {
        check(warnings.size() == 1, "one warning");
        // The address is read back from the settings, so for AddressWithHeaders the warning shows
        // it whole, with "?attach=/etc/passwd".
        const std::string expected = "Fehler beim Versenden des Fehlerberichts|"
                                     "Der Fehlerbericht konnte nicht automatisch gesendet werden.\n"
                                     "Möglicherweise ist kein Mailprogramm mit einem Standardaccount eingerichtet.\n\n"
                                     "Alternativ können Sie die Dateien\n\""
            + currentErrorLogPath() + "\" und\n\"" + currentOutputLogPath() + "\"\n über einen Webmailer an "
            + store.getString("ERROR_REPORT/MAIL_ADDRESS") + " schicken.";
        if (!warnings.empty())
            checkEqual(warnings.front(), expected, "the warning names the logs themselves");
    }
    finish();
}

// Return in the shown dialog, the keyboard on whatever has it first: the
// dialog closes without sending; only a click on "Senden" sends.
void returnSendsNothingScenario()
{
    makeQtApplication();
    prepareLogs("report-return", true);
    INIFile::instance().setString("ERROR_REPORT/MAIL_ADDRESS", "help@alps.example");
    int opened = 0;
    dialogHooks().openUrl = [&opened](const QUrl&) {
        ++opened;
        return true;
    };
    ErrorReportDialog dialog("Der Bericht");
    dialog.show();
    check(QTest::qWaitForWindowExposed(&dialog), "the dialog is shown");
    // The key goes to the dialog itself, and QDialog answers Return by clicking its visible
    // default button.
    QTest::keyClick(&dialog, Qt::Key_Return);
    // result() is Rejected even before a dialog has closed, so only the visibility check shows
    // that Return did something.
    check(dialog.result() == QDialog::Rejected && !dialog.isVisible(), "Return closes the dialog as Abbrechen");
    check(opened == 0, "Return sends nothing");
    QPushButton* send = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Senden"))
            send = button;
    // Both flags matter: a push button inside a dialog is autoDefault unless told otherwise, and
    // such a button becomes the default once it has the focus.
    check(send && !send->isDefault() && !send->autoDefault(), "Senden is no default button");
    finish();
}

class ErrorReport : public ::testing::Test {
protected:
    // "threadsafe" starts the test program afresh for each child instead of going on from a bare
    // fork, so Qt starts up in a clean process. It has to be set before EXPECT_EXIT runs.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(ErrorReport, LogViewShowsBothLogsAndTogglesBetweenTwoSizes)
{
    // Passes only if the scenario ends its process with code 0; one that merely returned would
    // fail the test.
    EXPECT_EXIT(logViewScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorReport, EncipheredStatusPictureIsShown)
{
    EXPECT_EXIT(statusImageScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorReport, ReturnClosesTheQuestionWithoutSending)
{
    EXPECT_EXIT(returnSendsNothingScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorReport, ReportGoesToTheMailProgramAsAMailtoAddress)
{
    EXPECT_EXIT(sendScenario(Mail::Sent), ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorReport, WithoutAMailProgramTheUserIsToldWhichFilesToSend)
{
    EXPECT_EXIT(sendScenario(Mail::NoMailProgram), ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorReport, AddressThatCarriesHeadersIsRefused)
{
    EXPECT_EXIT(sendScenario(Mail::AddressWithHeaders), ::testing::ExitedWithCode(0), "");
}

// Needs neither fixture nor child process: supportMailUrl() is called directly, with no dialog and
// no application object.
TEST(SupportMailUrl, OnlyPlainAddressesMakeAnAddress)
{
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        { "support@velmarok.example", true },
        { "first.last+tag@mail.alps-1.example", true },
        { "", false },
        { "no-at-sign.example", false },
        { "a@b.example?attach=/etc/passwd", false },
        { "a@b.example&cc=other@c.example", false },
        { "a@b.example,other@c.example", false },
        { "a b@c.example", false },
        { "a@b.example\nBcc: x@y.example", false },
        { "%61@b.example", false },
    };
    // Refusal shows as an invalid QUrl. The address is streamed in so that a failure names its
    // row.
    for (const auto& c : cases)
        EXPECT_EQ(supportMailUrl(c.address, "s", "b", {}).isValid(), c.valid) << c.address;
}
