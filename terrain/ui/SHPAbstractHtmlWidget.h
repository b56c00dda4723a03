#pragma once
// The HTML view: shows a page from a local file or from an http(s) address
// and tells its listeners (SHPHtmlWidgetEventListener) about navigation,
// progress and finished loads. createHtmlWidget makes the view of this
// program, which draws with QTextBrowser: no scripts run and no plug-ins
// load, whatever the page holds.
//
// Which addresses a page may lead to:
// - the program itself (displayPage) may show local files and http(s) pages;
// - a link on a local page may lead to local files and http(s) pages;
// - a link on a page from the network, or on text given by setHtml, leads
//   only to http and https addresses; other links are refused (logged), and
//   such a page loads no local pictures or style sheets.
//
// No page runs scripts. A "javascript:" address (a link, displayPage,
// evaluateJavaScript) is understood for two commands only: window.print()
// prints the page (the listeners hear beforeNavigate with the address
// first, then printingFinished) and window.close() gives the view a fresh,
// empty browser (the listeners hear windowClosing). Any other is refused
// with a log line and the page stays. A link with a target window goes to
// the desktop's handler when it is an http or https address, and nowhere
// otherwise.
//
// A page object (displayLSPage) belongs to the view until the next page;
// after a language change the view asks it for its page again.
//
// GUI thread only.

#include <QWidget>

#include <string>

#include <functional>

class QPrinter;
class QString;
class QUrl;

namespace shp {

class LSHtmlPage;
class SHPHtmlWidgetDocument;
class SHPHtmlWidgetEventListener;

class SHPAbstractHtmlWidget : public QWidget {
    Q_OBJECT
public:
    explicit SHPAbstractHtmlWidget(QWidget* parent = nullptr);
    ~SHPAbstractHtmlWidget() override;

    // Adds the listener unless it is there already; not owned.
    virtual void addEventListener(SHPHtmlWidgetEventListener* listener) = 0;
    virtual void removeEventListener(SHPHtmlWidgetEventListener* listener) = 0;

    // The address of the page shown (empty after setHtml).
    virtual QUrl currentUrl() const = 0;
    // The page's plain text.
    virtual QString pageText() const = 0;
    // The HTML text of the page shown (with what was inserted into it).
    virtual QString pageSource() const = 0;
    // The page shown, for the document operations (insertHtml shows the
    // changed page); null without a page. The caller deletes it.
    virtual SHPHtmlWidgetDocument* document() = 0;
    // Prints the page onto the printer; false when there is nothing to print.
    virtual bool printTo(QPrinter& printer) = 0;
    // The page object shown (owned), or null.
    LSHtmlPage* pageObject() const { return m_pageObject; }

    // The print dialog of print() goes through this function when it is
    // set (true prints), else through the program's dialog runner.
    // Process-wide; tests answer it.
    using PrintDialogFunction = std::function<bool(QPrinter& printer, QWidget* parent)>;
    static void setPrintDialogHook(PrintDialogFunction hook);
    static const PrintDialogFunction& printDialogHook();

public slots:
    // Shows the page at the address: an http(s) or file URL, or a file path.
    virtual void displayPage(const QString& address) = 0;
    // Replaces the content with the text.
    virtual void setHtml(const QString& html) = 0;
    // Shows the page object's page; one without a page is deleted and
    // nothing changes. The view owns the page object.
    void displayLSPage(shp::LSHtmlPage* page);
    // Asks for a printer (the print dialog) and prints the page.
    virtual void print() = 0;
    // The page in the toolkit's print preview.
    virtual void showPrintPreview() = 0;
    // Runs the "javascript:" address of the command (see above).
    void evaluateJavaScript(const QString& command);
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void stop() = 0;
    virtual void refresh() = 0;

signals:
    // The content changed; false when it became empty.
    void contentChanged(bool hasContent);
    // A link the user followed, offered before the view goes there: a
    // receiver that takes it (a linked picture opened in the image viewer)
    // sets handled, and the view stays on its page. Direct connections only.
    void linkOffered(const QString& url, bool& handled);

protected:
    void changeEvent(QEvent* event) override;
    // The page display slots drop the page object.
    void dropPageObject();

private:
    LSHtmlPage* m_pageObject = nullptr;
};

// A new HTML view with the given parent (may be null).
SHPAbstractHtmlWidget* createHtmlWidget(QWidget* parent = nullptr);

// Where the HTML views find a page name: among the HTML folders of the
// folder registry (HTML_DIR), else in the "html" folder of the per-user
// data directory (relative names) or at the path itself (absolute names);
// empty when no file is there.
std::string resolveHtmlPagePath(const std::string& page);

// The address that displayPage reads from its text: http(s), file and qrc
// URLs as they are, a page name where resolveHtmlPagePath finds it, anything
// else as a local path (relative to the working folder).
QUrl htmlAddressFromText(const QString& text);

} // namespace shp
