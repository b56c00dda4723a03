#pragma once
// The program's HTML view (see SHPAbstractHtmlWidget.h): a QTextBrowser
// whose pages come from local files or, over QNetworkAccessManager (made
// with the first such page), from http(s) addresses. It keeps its own
// history for goBack and goForward.
//
// GUI thread only.

#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTextBrowser;

namespace shp {

class SHPHtmlTextBrowser;

class SHPHtmlWidgetText : public SHPAbstractHtmlWidget {
    Q_OBJECT
public:
    explicit SHPHtmlWidgetText(QWidget* parent = nullptr);
    ~SHPHtmlWidgetText() override;

    void addEventListener(SHPHtmlWidgetEventListener* listener) override;
    void removeEventListener(SHPHtmlWidgetEventListener* listener) override;
    QUrl currentUrl() const override { return m_current; }
    QString pageText() const override;
    QString pageSource() const override { return m_source; }
    SHPHtmlWidgetDocument* document() override;
    bool printTo(QPrinter& printer) override;

    // The text browser that draws the page (for focus and tests).
    QTextBrowser* textBrowser() const;

    // Pages from the network larger than this fail to load.
    static constexpr qint64 maximumPageSize = qint64(16) << 20;

public slots:
    void displayPage(const QString& address) override;
    void setHtml(const QString& html) override;
    void goBack() override;
    void goForward() override;
    void stop() override;
    void refresh() override;
    void print() override;
    void showPrintPreview() override;

private slots:
    void followLink(const QUrl& link);

private:
    void makeBrowser();
    // Runs a "javascript:" address: print or close, anything else refused.
    void runScriptAddress(const QString& address);
    // Shows the HTML text as the page's new content (the document's insertions).
    void showSource(const QString& html);
    // restricted: the request comes from a page that may lead only to
    // http(s) addresses.
    void navigate(const QUrl& address, bool restricted, bool addToHistory);
    void pageArrived(QNetworkReply* reply, const QUrl& address, bool addToHistory);
    void showLoaded(const QUrl& address, bool remote, bool addToHistory);
    void notifyComplete(bool loaded);
    void notifyProgress(int progress, int maximum);

    SHPHtmlTextBrowser* m_browser;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::vector<SHPHtmlWidgetEventListener*> m_listeners;
    QUrl m_current;
    // The page's HTML as loaded, and as shown (with insertions).
    QString m_loadedSource;
    QString m_source;
    // The page shown came from the network or from setHtml.
    bool m_restricted = false;
    QList<QUrl> m_history;
    int m_historyIndex = -1;
};

} // namespace shp
