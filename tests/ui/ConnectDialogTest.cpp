// The connection overview with its proxy form, driven by a scripted
// initializer, and the dialogs it opens answered through the shell's dialog
// hook.

#include "terrain/network/ConnectDialog.h"
#include "terrain/network/ProxySettingDialog.h"
#include "terrain/ui/ErrorReportDialog.h"
#include "terrain/base/DialogHooks.h"

#include "UiTestSupport.h"
#include "tests/CapturedLog.h"

#include "config/ProxySetting.h"
#include "net/ConnectionError.h"
#include "net/ConnectionInitializer.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// A setting that goes through a proxy. A default ProxySetting stands for the direct connection in
// these tests.
ProxySetting proxy(const char* host, unsigned port, const char* source = "")
{
    ProxySetting setting;
    setting.useProxy = true;
    setting.host = host;
    setting.port = port;
    setting.source = source;
    return setting;
}

// Adds a row per attempt, as the real initializers do, and answers with the
// scripted results (false once they are used up).
struct ScriptedInitializer : ConnectionInitializer {
    explicit ScriptedInitializer(ConnectDialog& dialog)
        : dialog(dialog)
    {
        // Registers itself, so the dialog's buttons call run(). The initializer must therefore
        // stay alive as long as buttons are clicked.
        dialog.setInitializer(this);
    }
    bool run(const ProxySetting& way) override
    {
        // Keeps a copy of each way tried, in order, so the tests can check what the dialog handed
        // over.
        ways.push_back(way);
        // Comes before the status lines, because adding a row also selects it and the lines go to
        // that row.
        dialog.addAttempt(way, QStringLiteral("server.alp:80"));
        dialog.setAttemptStatus(0);
        // Running past the end of the script counts as failure, so a test without results gets
        // only failed attempts.
        const bool ok = next < results.size() && results[next];
        ++next;
        if (ok)
            dialog.setAttemptStatus(1);
        else
            dialog.showAttemptError(voskletNet::ConnectionError("Connect to target server failed", 1));
        return ok;
    }
    ConnectDialog& dialog;
    std::vector<bool> results;
    std::size_t next = 0;
    std::vector<ProxySetting> ways;
};

// Replaces the shell's dialog runner for the life of the object.
struct DialogHook {
    // Initialised before the constructor replaces the runner, so it holds the previous one. Nested
    // hooks work as long as they are destroyed in reverse order, as local variables are.
    std::function<int(QDialog&)> saved = dialogHooks().runDialog;
    std::vector<QString> titles;
    explicit DialogHook(std::function<int(QDialog&)> answer)
    {
        // Captures this, so a DialogHook must stay where it was built and must not be copied.
        dialogHooks().runDialog = [this, answer](QDialog& dialog) {
            // Recorded before the answer runs, so titles counts each dialog that was opened,
            // whatever became of it.
            titles.push_back(dialog.windowTitle());
            return answer(dialog);
        };
    }
    ~DialogHook() { dialogHooks().runDialog = saved; }
};

struct ConnectFixture : ::testing::Test {
    void SetUp() override { uitest::freshConfiguration(); }
    // A cell without an item and a cell with empty text both give an empty string.
    QString cell(const ConnectDialog& dialog, int row, int column)
    {
        const QTableWidgetItem* item = dialog.table()->item(row, column);
        return item ? item->text() : QString();
    }
    // The point of a cell in the table's viewport.
    static QPoint cellPoint(const ConnectDialog& dialog, int row)
    {
        // visualItemRect answers in viewport coordinates, so clicks at this point must go to the
        // viewport and not to the table.
        return dialog.table()->visualItemRect(dialog.table()->item(row, 0)).center();
    }
};

TEST_F(ConnectFixture, RowsShowEachWayAndItsLog)
{
    ConnectDialog dialog(nullptr, QStringLiteral("Keine Verbindung."));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Verbindungsübersicht"));
    EXPECT_EQ(dialog.minimumSize(), QSize(500, 300));
    QStringList headers;
    for (int c = 0; c < dialog.table()->columnCount(); ++c)
        headers << dialog.table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList { "Verbindungstyp", "Adresse", "Ausgelesen von" }));
    EXPECT_FALSE(dialog.table()->showGrid());

    ProxySetting firefox = proxy("proxy.alp", 3128, "Mozilla Firefox");
    firefox.useAuthentication = true;
    firefox.userName = "anna";
    firefox.password = "geheim";
    dialog.addAttempt(ProxySetting(), QStringLiteral("server.alp:80"));
    dialog.addAttempt(firefox, QStringLiteral("ignored for proxies"));
    // Changed after the row was added, so that a row which only referred to the caller's setting
    // would be found out below.
    firefox.host = "changed.after";

    EXPECT_EQ(cell(dialog, 0, 0), QStringLiteral("Direkt-Verbindung"));
    EXPECT_EQ(cell(dialog, 0, 1), QStringLiteral("server.alp:80"));
    EXPECT_EQ(cell(dialog, 0, 2), QString());
    EXPECT_EQ(cell(dialog, 1, 0), QStringLiteral("Proxy-Verbindung"));
    EXPECT_EQ(cell(dialog, 1, 1), QStringLiteral("proxy.alp:3128"));
    EXPECT_EQ(cell(dialog, 1, 2), QStringLiteral("Mozilla Firefox"));
    // Each row keeps its own copy of the way.
    const ProxySetting* kept = dialog.attemptSetting(1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->host, "proxy.alp");
    EXPECT_EQ(kept->password, "geheim");
    // The row's first item carries the address of the kept setting under Qt::UserRole + 1, so the
    // setting must live as long as the row.
    EXPECT_EQ(static_cast<const void*>(kept),
        dialog.table()->item(1, 0)->data(Qt::UserRole + 1).value<void*>());
    EXPECT_EQ(dialog.table()->currentRow(), 1);

    // The selected row (the last added) gets the status lines.
    testsupport::CapturedLog log(1);
    dialog.setAttemptStatus(0);
    dialog.setAttemptStatus(4, QStringLiteral("server.alp:80"));
    // Status 7 brings no text of its own and adds just a line break, the empty last line in the
    // expected log.
    dialog.setAttemptStatus(7);
    const std::string logged = log.take();
    const QString expected = QStringLiteral("Verbindung wird aufgebaut...\n"
                                            "Der Proxy konnte die Daten von server.alp:80 nicht korrekt empfangen.\n"
                                            "\n");
    EXPECT_EQ(dialog.attemptLog(1), expected);
    EXPECT_EQ(dialog.attemptLog(0), QString());
    EXPECT_NE(logged.find("[w 1] Der Proxy konnte die Daten von server.alp:80"), std::string::npos) << logged;
    // The password is kept with the row but must not reach the log.
    EXPECT_EQ(logged.find("geheim"), std::string::npos);

    // Clicking a row shows its log.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // An exception that is not a ConnectionError has its own text added to the row unchanged.
    dialog.showAttemptError(std::runtime_error("kaputt"));
    EXPECT_EQ(dialog.statusBox()->toPlainText(), expected + QStringLiteral("kaputt\n"));
    uitest::savePicture(dialog.grab().toImage(), QStringLiteral("connect-dialog"));
    // The first row has no log, so the box must become empty and not keep the text of the row
    // shown before.
    QTest::mouseClick(dialog.table()->viewport(), Qt::LeftButton, {}, cellPoint(dialog, 0));
    EXPECT_EQ(dialog.table()->currentRow(), 0);
    EXPECT_EQ(dialog.statusBox()->toPlainText(), QString());
    QTest::mouseClick(dialog.table()->viewport(), Qt::LeftButton, {}, cellPoint(dialog, 1));
    EXPECT_EQ(dialog.statusBox()->toPlainText(), expected + QStringLiteral("kaputt\n"));
}

// Every failure gets a sentence of its own in the user's language; only a
// proxy row may blame a proxy; the client's English detail, escaped, is in
// the log and never on the row.
TEST_F(ConnectFixture, ErrorsGetTheirMessagesOnTheLastRow)
{
    struct Case {
        int code;
        bool proxyRow;
        const char* messageStart;
    };
    // Codes 2, 4 and 6 appear with and without a proxy, because the same code has to name a
    // different culprit on each kind of row. Code 256 shares its sentence with 12.
    const Case cases[] = {
        { 1, false, "Es konnte keine Verbindung mit dem Server hergestellt werden." },
        { 2, true, "Es konnte keine Verbindung mit dem Proxy hergestellt werden." },
        { 2, false, "Es konnte keine Verbindung mit dem Server hergestellt werden." },
        { 3, false, "Der Server ist nicht erreichbar." },
        { 4, true, "Der Proxy ist nicht erreichbar." },
        { 4, false, "Der Server ist nicht erreichbar." },
        { 6, true, "Der Proxy konnte keine Verbindung mit dem Server herstellen." },
        { 6, false, "Der Server hat die Anmeldung nicht beantwortet." },
        { 7, false, "Der Server und dieses Programm passen nicht zusammen." },
        { 10, false, "Es konnte eine Server-Verbindung hergestellt werden, allerdings" },
        { 12, false, "Der Server hat eine Antwort geschickt, die nicht gelesen werden konnte." },
        { 13, false, "Das Herunterladen essenzieller Dateien war aufgrund mehrerer" },
        { 256, true, "Der Server hat eine Antwort geschickt, die nicht gelesen werden konnte." },
        { -1, true, "Die Konfiguration konnte nicht vom Server geladen werden." },
        { 100, true, "Die Verbindung zum Server ist fehlgeschlagen." },
    };
    for (const Case& c : cases) {
        ConnectDialog dialog(nullptr, QString());
        dialog.addAttempt(proxy("first.proxy", 1), QString());
        dialog.addAttempt(c.proxyRow ? proxy("p", 8080) : ProxySetting(), QStringLiteral("s:80"));
        // Selects the other row, so that a message written to the selected row instead of the last
        // one would fail the checks. Afterwards the status box must show the last row's log.
        dialog.table()->setCurrentCell(0, 0);
        testsupport::CapturedLog log(1);
        // The blank after \x01 matters: a hex escape in C++ takes in all hex digits that follow
        // it.
        dialog.showAttemptError(voskletNet::ConnectionError("HTTP header\r\n\x01 own text", c.code));
        const std::string logged = log.take();
        const QString message = QString::fromUtf8(c.messageStart);
        EXPECT_TRUE(dialog.attemptLog(1).startsWith(message)) << c.code << ": " << dialog.attemptLog(1).toStdString();
        EXPECT_FALSE(dialog.attemptLog(1).contains(QLatin1String("own text"))) << c.code;
        // The word may appear only on a proxy row with a code from 2 to 6. Codes 100 and 256 on a
        // proxy row, for example, speak of the server alone.
        EXPECT_EQ(dialog.attemptLog(1).contains(QLatin1String("Proxy")), c.proxyRow && c.code >= 2 && c.code <= 6)
            << c.code << ": " << dialog.attemptLog(1).toStdString();
        EXPECT_TRUE(dialog.attemptLog(1).endsWith(QLatin1Char('\n'))) << c.code;
        EXPECT_EQ(dialog.attemptLog(0), QString()) << c.code;
        EXPECT_EQ(dialog.statusBox()->toPlainText(), dialog.attemptLog(1)) << c.code;
        EXPECT_NE(logged.find("[w 1] " + message.toStdString()), std::string::npos) << c.code << logged;
        // The control characters must arrive as visible text, so that a message from outside
        // cannot begin a new line in the log.
        EXPECT_NE(logged.find("HTTP header\\x0d\\x0a\\x01 own text"), std::string::npos) << c.code << logged;
    }
}

TEST_F(ConnectFixture, RetryThatSucceedsAccepts)
{
    ConnectDialog dialog(nullptr, QString());
    ScriptedInitializer initializer(dialog);
    // The first two results go to the direct runs below, the third to the retry of the first row
    // and the fourth to the retry of the proxy row.
    initializer.results = { false, false, false, true };
    initializer.run(ProxySetting());
    initializer.run(proxy("proxy.alp", 3128, "Opera"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);

    // The direct row again: it fails and stays open, with a new row.
    QTest::mouseClick(dialog.table()->viewport(), Qt::LeftButton, {}, cellPoint(dialog, 0));
    ASSERT_EQ(dialog.table()->currentRow(), 0);
    {
        // Answers and records any dialog a failed retry might open; none is expected. Without the
        // hook, such a dialog would go to the shell's own runner.
        DialogHook none([](QDialog&) { return 0; });
        QTest::mouseClick(dialog.retryButton(), Qt::LeftButton);
        EXPECT_TRUE(none.titles.empty());
    }
    ASSERT_EQ(initializer.ways.size(), 3u);
    EXPECT_FALSE(initializer.ways[2].useProxy);
    EXPECT_TRUE(dialog.isVisible());
    // A retry adds a row and leaves the old one in place.
    EXPECT_EQ(dialog.table()->rowCount(), 3);
    // No override cursor may be left behind once the attempt is over.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The proxy row again: it connects, and the dialog ends accepted.
    QTest::mouseClick(dialog.table()->viewport(), Qt::LeftButton, {}, cellPoint(dialog, 1));
    QTest::mouseClick(dialog.retryButton(), Qt::LeftButton);
    ASSERT_EQ(initializer.ways.size(), 4u);
    EXPECT_EQ(initializer.ways[3].host, "proxy.alp");
    // The source comes along too, so the retry uses the row's whole setting and not just its
    // address.
    EXPECT_EQ(initializer.ways[3].source, "Opera");
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Rows 0 and 1 come from the first two runs and row 2 from the failed retry, so the successful
    // one is row 3.
    EXPECT_TRUE(dialog.attemptLog(3).endsWith(QStringLiteral("Verbindung hergestellt.\n")));
}

// An unreachable server is the peer's fault, no crash: giving up closes the
// dialog without offering an error report and logs a warning, no error.
TEST_F(ConnectFixture, GivingUpOffersNoErrorReport)
{
    ConnectDialog dialog(nullptr, QStringLiteral("Es konnte keine Verbindung hergestellt werden."));
    ScriptedInitializer initializer(dialog);
    // No results are scripted, so this attempt fails.
    initializer.run(ProxySetting());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Records any dialog that giving up might bring, and closes it with 0 so that the test cannot
    // hang.
    DialogHook report([&](QDialog&) { return 0; });
    testsupport::CapturedLog log(1);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    const std::string logged = log.take();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(report.titles.empty()) << report.titles.size() << " dialogs shown after giving up";
    EXPECT_NE(logged.find("the user gave up connecting"), std::string::npos) << logged;
    // [e] marks an error in the log, as [w 1] marks a warning.
    EXPECT_EQ(logged.find("[e]"), std::string::npos) << logged;
}

TEST_F(ConnectFixture, NewProxyIsAskedForAndTried)
{
    ConnectDialog dialog(nullptr, QString());
    ScriptedInitializer initializer(dialog);
    // The new way fails: the dialog stays for the next choice.
    initializer.results = { false };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    std::vector<QString> problems;
    // Runs in place of the shell's dialog runner while the button click further down is still
    // being handled, so the form is filled in before mouseClick returns.
    DialogHook form([&](QDialog& shown) {
        auto* proxyDialog = qobject_cast<ProxySettingDialog*>(&shown);
        // ASSERT_NE cannot be used here, because it returns without a value and this lambda must
        // return an int. Hence the separate null check.
        EXPECT_NE(proxyDialog, nullptr);
        if (!proxyDialog)
            return 0;
        // The hook replaces the runner that would have shown the dialog, so it has to be shown
        // here before it can take clicks and keys.
        shown.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
        ProxySettingWidget* widget = proxyDialog->form();
        EXPECT_EQ(widget->passwordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(widget->authenticationBox()->isChecked());
        // Nothing entered, then an address without a port: OK is refused.
        QTest::mouseClick(proxyDialog->okButton(), Qt::LeftButton);
        problems.push_back(proxyDialog->problemLabel()->text());
        QTest::keyClicks(widget->addressEdit(), QStringLiteral("192.168.22.11"));
        QTest::mouseClick(proxyDialog->okButton(), Qt::LeftButton);
        problems.push_back(proxyDialog->problemLabel()->text());
        EXPECT_TRUE(shown.isVisible());
        // The port box takes no number above 65535.
        widget->portBox()->setFocus();
        widget->portBox()->selectAll();
        QTest::keyClicks(widget->portBox(), QStringLiteral("99999"));
        // The first four digits give 9999. The fifth would make 99999, which is above the maximum,
        // so the box refuses that key.
        EXPECT_EQ(widget->portBox()->value(), 9999);
        // Selects the 9999 so that typing replaces it; otherwise the new digits would be added to
        // it.
        widget->portBox()->selectAll();
        QTest::keyClicks(widget->portBox(), QStringLiteral("8080"));
        widget->authenticationBox()->setChecked(true);
        QTest::keyClicks(widget->userEdit(), QStringLiteral("anna"));
        QTest::keyClicks(widget->passwordEdit(), QStringLiteral("geheim"));
        uitest::savePicture(shown.grab().toImage(), QStringLiteral("proxy-setting-dialog"));
        QTest::mouseClick(proxyDialog->okButton(), Qt::LeftButton);
        // Set by the last click on OK. The two refused clicks left the dialog open.
        return shown.result();
    });
    QTest::mouseClick(dialog.newProxyButton(), Qt::LeftButton);
    ASSERT_EQ(form.titles.size(), 1u);
    EXPECT_EQ(form.titles[0], QStringLiteral("Proxy-Einstellungen"));
    // One message for each refused click: a missing address is reported before a missing port.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], QStringLiteral("Bitte geben Sie die Adresse des Proxies ein."));
    EXPECT_EQ(problems[1], QStringLiteral("Bitte geben Sie einen Port von 1 bis 65535 ein."));
    ASSERT_EQ(initializer.ways.size(), 1u);
    const ProxySetting& entered = initializer.ways[0];
    EXPECT_TRUE(entered.useProxy);
    EXPECT_EQ(entered.host, "192.168.22.11");
    EXPECT_EQ(entered.port, 8080u);
    EXPECT_TRUE(entered.useAuthentication);
    EXPECT_EQ(entered.userName, "anna");
    EXPECT_EQ(entered.password, "geheim");
    // A proxy typed in by hand was not read from any program, so its source stays empty.
    EXPECT_EQ(entered.source, "");
    // The new way is a new row; the dialog itself stays open.
    EXPECT_EQ(cell(dialog, 0, 1), QStringLiteral("192.168.22.11:8080"));
    EXPECT_TRUE(dialog.isVisible());

    // Cancel: nothing is tried.
    DialogHook cancel([](QDialog&) { return int(QDialog::Rejected); });
    QTest::mouseClick(dialog.newProxyButton(), Qt::LeftButton);
    EXPECT_EQ(initializer.ways.size(), 1u);
}

TEST_F(ConnectFixture, ANewProxyThatConnectsEndsTheDialogAccepted)
{
    ConnectDialog dialog(nullptr, QString());
    ScriptedInitializer initializer(dialog);
    // The only difference in the script from the test before: the first attempt now succeeds.
    initializer.results = { true };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    DialogHook form([](QDialog& shown) {
        auto* proxyDialog = qobject_cast<ProxySettingDialog*>(&shown);
        EXPECT_NE(proxyDialog, nullptr);
        if (!proxyDialog)
            return 0;
        shown.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
        QTest::keyClicks(proxyDialog->form()->addressEdit(), QStringLiteral("proxy.alp"));
        proxyDialog->form()->portBox()->setFocus();
        // Replaces whatever number the port box shows, so the typed digits stand alone.
        proxyDialog->form()->portBox()->selectAll();
        QTest::keyClicks(proxyDialog->form()->portBox(), QStringLiteral("3128"));
        QTest::mouseClick(proxyDialog->okButton(), Qt::LeftButton);
        return shown.result();
    });
    QTest::mouseClick(dialog.newProxyButton(), Qt::LeftButton);
    ASSERT_EQ(initializer.ways.size(), 1u);
    EXPECT_EQ(initializer.ways[0].host, "proxy.alp");
    EXPECT_EQ(initializer.ways[0].port, 3128u);
    // Connected: the dialog ends as after a successful retry, so that the
    // start-up goes on over this connection.
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ConnectFixture, ProxyFormRoundTrip)
{
    ProxySettingWidget widget;
    ProxySetting saved = proxy("proxy.alp", 3128, "Mozilla Firefox");
    // Set against the expected outcome: the form always describes a proxy, so reading it back
    // gives useProxy as true and drops the source.
    saved.useProxy = false;
    saved.useAuthentication = true;
    saved.userName = "u";
    saved.password = "p";
    widget.setSetting(saved);
    const ProxySetting back = widget.setting();
    EXPECT_TRUE(back.useProxy);
    EXPECT_EQ(back.host, "proxy.alp");
    EXPECT_EQ(back.port, 3128u);
    EXPECT_TRUE(back.useAuthentication);
    EXPECT_EQ(back.userName, "u");
    EXPECT_EQ(back.password, "p");
    EXPECT_EQ(back.source, "");
    // A stored port the form cannot hold comes back as none.
    saved.port = 70000;
    widget.setSetting(saved);
    // 70000 does not fit and is not cut down to 65535. It becomes 0, which the form treats as no
    // port entered.
    EXPECT_EQ(widget.setting().port, 0u);
    EXPECT_EQ(widget.portBox()->maximum(), 65535);
}

} // namespace
