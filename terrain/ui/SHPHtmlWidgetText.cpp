#include "terrain/ui/SHPHtmlWidgetText.h"

#include "terrain/ui/SHPHtmlWidgetDocument.h"
#include "terrain/ui/SHPHtmlWidgetEventListener.h"

#include "terrain/base/DialogHooks.h"

#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextCodec>
#include <QVBoxLayout>

#include <algorithm>

namespace shp {

namespace {

bool isWebScheme(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isScriptAddress(const QString& text)
{
    return text.trimmed().startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive);
}

// The command of a "javascript:" address, decoded and without the
// statement's closing semicolons.
QString scriptCommand(const QString& address)
{
    QString command = QUrl::fromPercentEncoding(address.trimmed().mid(11).toUtf8()).trimmed();
    while (command.endsWith(QLatin1Char(';')))
        command = command.left(command.size() - 1).trimmed();
    return command;
}

} // namespace

// Loads the resources of local pages as QTextBrowser does (files relative to
// the page); a restricted page gets none.
class SHPHtmlTextBrowser : public QTextBrowser {
public:
    explicit SHPHtmlTextBrowser(QWidget* parent)
        : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }

    bool restricted = true;
    // The address of the page shown, against which its resources resolve.
    QUrl base;

    QVariant loadResource(int type, const QUrl& name) override
    {
        if (restricted)
            return QVariant();
        const QUrl resolved = base.resolved(name);
        if (!resolved.isLocalFile() && resolved.scheme() != QLatin1String("qrc"))
            return QVariant();
        return QTextBrowser::loadResource(type, resolved);
    }
};

std::string resolveHtmlPagePath(const std::string& page)
{
    if (page.empty())
        return std::string();
    bool found = false;
    const std::string inFolders = FolderRegistry::resolve(FolderRegistry::Html, page, &found);
    if (found && QFileInfo(QString::fromStdString(inFolders)).isFile())
        return inFolders;
    const QFileInfo info(QString::fromStdString(page));
    const std::string candidate
        = info.isAbsolute() ? page : joinPath(joinPath(getAppDataDirectory(), "html"), page);
    const QFileInfo file(QString::fromStdString(candidate));
    return file.isFile() ? file.absoluteFilePath().toStdString() : std::string();
}

QUrl htmlAddressFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file")
            || scheme == QLatin1String("qrc")))
        return url;
    if (trimmed.isEmpty())
        return QUrl();
    // A page name is looked for in the HTML folders and the per-user "html"
    // folder; one found nowhere is shown as it was named (and said missing).
    const std::string found = resolveHtmlPagePath(trimmed.toStdString());
    if (!found.empty())
        return QUrl::fromLocalFile(QString::fromStdString(found));
    return QUrl::fromLocalFile(QFileInfo(trimmed).absoluteFilePath());
}

SHPAbstractHtmlWidget* createHtmlWidget(QWidget* parent)
{
    return new SHPHtmlWidgetText(parent);
}

SHPHtmlWidgetText::SHPHtmlWidgetText(QWidget* parent)
    : SHPAbstractHtmlWidget(parent)
    , m_browser(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    makeBrowser();
}

void SHPHtmlWidgetText::makeBrowser()
{
    m_browser = new SHPHtmlTextBrowser(this);
    m_browser->setFocusPolicy(Qt::StrongFocus);
    layout()->addWidget(m_browser);
    setFocusProxy(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &SHPHtmlWidgetText::followLink);
}

SHPHtmlWidgetText::~SHPHtmlWidgetText()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QTextBrowser* SHPHtmlWidgetText::textBrowser() const
{
    return m_browser;
}

void SHPHtmlWidgetText::addEventListener(SHPHtmlWidgetEventListener* listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void SHPHtmlWidgetText::removeEventListener(SHPHtmlWidgetEventListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

QString SHPHtmlWidgetText::pageText() const
{
    return m_browser->toPlainText();
}

void SHPHtmlWidgetText::displayPage(const QString& address)
{
    if (isScriptAddress(address)) {
        runScriptAddress(address);
        return;
    }
    dropPageObject();
    const QUrl url = htmlAddressFromText(address);
    if (url.isEmpty()) {
        logging::warning(logging::Important) << "SHPHtmlWidget: no address to show";
        return;
    }
    navigate(url, false, true);
}

void SHPHtmlWidgetText::setHtml(const QString& html)
{
    dropPageObject();
    stop();
    m_browser->restricted = true;
    m_browser->base = QUrl();
    m_browser->setHtml(html);
    m_loadedSource = m_source = html;
    m_current = QUrl();
    m_restricted = true;
    Q_EMIT contentChanged(!html.isEmpty());
}

void SHPHtmlWidgetText::followLink(const QUrl& link)
{
    if (link.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0) {
        runScriptAddress(link.toString());
        return;
    }
    // A link into a window of its own goes to the desktop's browser, and
    // only when it is a web address.
    const SHPHtmlWidgetDocument page(m_source);
    QString window = page.linkTarget(link.toString());
    if (window.isEmpty())
        window = page.linkTarget(QString::fromUtf8(link.toEncoded()));
    const QString windowName = window.trimmed().toLower();
    if (!windowName.isEmpty() && windowName != QLatin1String("_self") && windowName != QLatin1String("_top")
        && windowName != QLatin1String("_parent")) {
        const QUrl external = m_current.isEmpty() ? link : m_current.resolved(link);
        if (!isWebScheme(external) || external.host().isEmpty()) {
            logging::warning(logging::Important)
                << "SHPHtmlWidget: not opening '" << external.toString().toStdString()
                << "' in a new window (only http and https addresses are handed to the desktop)";
            return;
        }
        if (!openExternalUrl(external, this))
            logging::warning(logging::Important)
                << "SHPHtmlWidget: the desktop did not open " << external.toString().toStdString();
        return;
    }
    const QUrl target = m_current.isEmpty() ? link : m_current.resolved(link);
    bool handled = false;
    Q_EMIT linkOffered(target.toString(), handled);
    if (handled)
        return;
    // A jump inside the page shown.
    if (!m_current.isEmpty() && target.adjusted(QUrl::RemoveFragment) == m_current.adjusted(QUrl::RemoveFragment)
        && target.hasFragment()) {
        m_browser->scrollToAnchor(target.fragment());
        return;
    }
    navigate(target, m_restricted, true);
}

void SHPHtmlWidgetText::navigate(const QUrl& address, bool restricted, bool addToHistory)
{
    const bool web = isWebScheme(address);
    // The program's own pages, built into it.
    const bool own = address.scheme() == QLatin1String("qrc");
    if (!web && (restricted || !(address.isLocalFile() || own))) {
        logging::warning(logging::Important)
            << "SHPHtmlWidget: not following the link to '" << address.toString().toStdString()
            << "' (this page leads only to http and https addresses)";
        return;
    }

    bool cancel = false;
    const QString text = QString::fromUtf8(address.toEncoded());
    for (SHPHtmlWidgetEventListener* listener : std::vector<SHPHtmlWidgetEventListener*>(m_listeners))
        listener->beforeNavigate(text, cancel);
    if (cancel)
        return;

    stop();
    if (!web) {
        const QString path = own ? QLatin1Char(':') + address.path() : address.toLocalFile();
        const QFileInfo file(path);
        if (!file.isFile() || !file.isReadable()) {
            logging::error() << "SHPHtmlWidget: cannot read " << path.toStdString();
            // The window says so instead of staying blank.
            m_browser->restricted = true;
            m_browser->setHtml(QStringLiteral("<html><body><h3>%1</h3><p>%2</p></body></html>")
                                   .arg(tr("Seite nicht gefunden").toHtmlEscaped(),
                                       tr("Die Seite \u201E%1\u201C ist nicht vorhanden.").arg(path).toHtmlEscaped()));
            m_current = QUrl();
            m_restricted = true;
            m_loadedSource = m_source = m_browser->toHtml();
            m_browser->base = QUrl();
            notifyComplete(false);
            return;
        }
        QFile page(path);
        if (file.size() > maximumPageSize || !page.open(QIODevice::ReadOnly)) {
            logging::error() << "SHPHtmlWidget: cannot read " << path.toStdString();
            notifyComplete(false);
            return;
        }
        const QByteArray bytes = page.read(maximumPageSize);
        const QString text = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("UTF-8"))->toUnicode(bytes);
        const QString html = Qt::mightBeRichText(text) ? text : Qt::convertFromPlainText(text);
        m_browser->restricted = false;
        m_browser->base = address;
        m_browser->document()->setBaseUrl(address);
        m_browser->setHtml(html);
        m_loadedSource = m_source = html;
        showLoaded(address, false, addToHistory);
        return;
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The network manager comes with the first page from the network: making
    // one loads the toolkit's network bearer plug-ins, which no local page
    // needs.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    notifyProgress(0, 100);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (total > maximumPageSize || received > maximumPageSize) {
            reply->abort();
            return;
        }
        if (total > 0)
            notifyProgress(int(received * 100 / total), 100);
    });
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, address, addToHistory] { pageArrived(reply, address, addToHistory); });
}

void SHPHtmlWidgetText::pageArrived(QNetworkReply* reply, const QUrl& address, bool addToHistory)
{
    reply->deleteLater();
    if (m_reply == reply)
        m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        logging::error() << "SHPHtmlWidget: cannot load " << address.toString().toStdString() << ": "
                         << (reply->error() != QNetworkReply::NoError ? reply->errorString().toStdString()
                                                                      : "HTTP status " + std::to_string(status));
        notifyProgress(100, 100);
        notifyComplete(false);
        return;
    }
    const QByteArray body = reply->read(maximumPageSize + 1);
    if (body.size() > maximumPageSize) {
        logging::error() << "SHPHtmlWidget: " << address.toString().toStdString() << " is too large";
        notifyProgress(100, 100);
        notifyComplete(false);
        return;
    }
    const QUrl finalAddress = reply->url().isValid() ? reply->url() : address;
    QTextCodec* codec = QTextCodec::codecForHtml(body, QTextCodec::codecForName("UTF-8"));
    m_browser->restricted = true;
    m_browser->base = finalAddress;
    m_browser->document()->setBaseUrl(finalAddress);
    m_loadedSource = m_source = codec->toUnicode(body);
    m_browser->setHtml(m_source);
    showLoaded(finalAddress, true, addToHistory);
}

void SHPHtmlWidgetText::showLoaded(const QUrl& address, bool remote, bool addToHistory)
{
    m_current = address;
    m_restricted = remote;
    if (addToHistory) {
        while (m_history.size() > m_historyIndex + 1)
            m_history.removeLast();
        m_history.append(address);
        m_historyIndex = m_history.size() - 1;
    }
    Q_EMIT contentChanged(!m_browser->document()->isEmpty());
    notifyProgress(100, 100);
    notifyComplete(true);
}

void SHPHtmlWidgetText::notifyComplete(bool loaded)
{
    for (SHPHtmlWidgetEventListener* listener : std::vector<SHPHtmlWidgetEventListener*>(m_listeners))
        listener->documentComplete(loaded);
}

void SHPHtmlWidgetText::notifyProgress(int progress, int maximum)
{
    for (SHPHtmlWidgetEventListener* listener : std::vector<SHPHtmlWidgetEventListener*>(m_listeners))
        listener->progressChanged(progress, maximum);
}

void SHPHtmlWidgetText::goBack()
{
    if (m_historyIndex <= 0)
        return;
    --m_historyIndex;
    navigate(m_history.at(m_historyIndex), false, false);
}

void SHPHtmlWidgetText::goForward()
{
    if (m_historyIndex + 1 >= m_history.size())
        return;
    ++m_historyIndex;
    navigate(m_history.at(m_historyIndex), false, false);
}

void SHPHtmlWidgetText::stop()
{
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void SHPHtmlWidgetText::refresh()
{
    if (m_current.isEmpty()) {
        // Text given by setHtml: shown again as it was given.
        if (!m_loadedSource.isEmpty() && m_source != m_loadedSource)
            showSource(m_loadedSource);
        return;
    }
    navigate(m_current, false, false);
}

void SHPHtmlWidgetText::showSource(const QString& html)
{
    m_source = html;
    const QUrl base = m_browser->base;
    m_browser->setHtml(html);
    m_browser->document()->setBaseUrl(base);
}

SHPHtmlWidgetDocument* SHPHtmlWidgetText::document()
{
    if (m_source.isEmpty())
        return nullptr;
    QPointer<SHPHtmlWidgetText> view(this);
    return new SHPHtmlWidgetDocument(m_source, [view](const QString& html) {
        if (view)
            view->showSource(html);
    });
}

bool SHPHtmlWidgetText::printTo(QPrinter& printer)
{
    if (m_browser->document()->isEmpty())
        return false;
    m_browser->document()->print(&printer);
    return true;
}

void SHPHtmlWidgetText::print()
{
    QPrinter printer(QPrinter::HighResolution);
    if (const PrintDialogFunction& hook = printDialogHook()) {
        if (!hook(printer, this))
            return;
    } else {
        QPrintDialog dialog(&printer, this);
        if (runDialog(dialog) != QDialog::Accepted)
            return;
    }
    if (!printTo(printer))
        logging::warning(logging::Important) << "SHPHtmlWidget: nothing to print";
}

void SHPHtmlWidgetText::showPrintPreview()
{
    QPrintPreviewDialog preview(this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { printTo(*printer); });
    runDialog(preview);
}

void SHPHtmlWidgetText::runScriptAddress(const QString& address)
{
    const QString command = scriptCommand(address);
    const QString canonical = QStringLiteral("javascript:") + command;
    if (command == QLatin1String("window.print()")) {
        bool cancel = false;
        for (SHPHtmlWidgetEventListener* listener : std::vector<SHPHtmlWidgetEventListener*>(m_listeners))
            listener->beforeNavigate(canonical, cancel);
        if (cancel)
            return;
        print();
        // Also after a cancelled dialog: listeners that prepared the page
        // for printing put it back.
        for (SHPHtmlWidgetEventListener* listener : std::vector<SHPHtmlWidgetEventListener*>(m_listeners))
            listener->printingFinished();
        return;
    }
    if (command == QLatin1String("window.close()")) {
        for (SHPHtmlWidgetEventListener* listener : std::vector<SHPHtmlWidgetEventListener*>(m_listeners))
            listener->windowClosing();
        // The page closed its window: the view starts over with a fresh,
        // empty browser.
        stop();
        dropPageObject();
        m_browser->disconnect(this);
        m_browser->deleteLater();
        m_browser->hide();
        layout()->removeWidget(m_browser);
        makeBrowser();
        m_browser->show();
        m_current = QUrl();
        m_restricted = false;
        m_loadedSource.clear();
        m_source.clear();
        m_history.clear();
        m_historyIndex = -1;
        Q_EMIT contentChanged(false);
        return;
    }
    logging::warning(logging::Important)
        << "SHPHtmlWidget: the script address '" << address.left(200).toStdString()
        << "' is refused (no page runs scripts; only window.print() and window.close() are understood)";
}

} // namespace shp
