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
// GUI thread only.

#include <QWidget>

class QString;
class QUrl;

namespace shp {

class SHPHtmlWidgetEventListener;

class SHPAbstractHtmlWidget : public QWidget {
    Q_OBJECT
public:
    explicit SHPAbstractHtmlWidget(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

    // Adds the listener unless it is there already; not owned.
    virtual void addEventListener(SHPHtmlWidgetEventListener* listener) = 0;
    virtual void removeEventListener(SHPHtmlWidgetEventListener* listener) = 0;

    // The address of the page shown (empty after setHtml).
    virtual QUrl currentUrl() const = 0;
    // The page's plain text.
    virtual QString pageText() const = 0;

public slots:
    // Shows the page at the address: an http(s) or file URL, or a file path.
    virtual void displayPage(const QString& address) = 0;
    // Replaces the content with the text.
    virtual void setHtml(const QString& html) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void stop() = 0;
    virtual void refresh() = 0;

signals:
    // The content changed; false when it became empty.
    void contentChanged(bool hasContent);
};

// A new HTML view with the given parent (may be null).
SHPAbstractHtmlWidget* createHtmlWidget(QWidget* parent = nullptr);

// The address that displayPage reads from its text: http(s) and file URLs as
// they are, anything else as a local path (relative to the working folder).
QUrl htmlAddressFromText(const QString& text);

} // namespace shp
