/*
 * Shows web pages and turns links to scene files into downloads. An address reaches the view
 * through displayUrl() or the address line. When the view reports a navigation, beforeNavigate()
 * uses sceneFileName() to decide between letting the page load, refusing the link and starting a
 * download, whose outcome arrives in downloadFinished(). Downloaded and dropped files both leave
 * through configDownloaded().
 */
#include "terrain/ui/HTMLConfigSelectionWidget.h"

#include "terrain/ui/FileDropTargetWidget.h"

#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include <QDir>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

HTMLConfigSelectionWidget::HTMLConfigSelectionWidget(QWidget* parent)
    : NetworkStartPage(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_view = shp::createHtmlWidget(this);
    m_view->addEventListener(this);
    m_addressLine = new FileDropTargetTemplateWidget<QLineEdit>(this);
    m_addressLine->setObjectName(QStringLiteral("addressLine"));
    m_addressLine->dropCallback = [this](const QString& fileName) { setInputFile(fileName); };
    layout->addWidget(m_addressLine);
    layout->addWidget(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_downloader = std::make_unique<HttpDownloaderQt>();
    m_downloader->finishedSignal.connect(this, &HTMLConfigSelectionWidget::downloadFinished);
    connect(m_addressLine, &QLineEdit::returnPressed, this, &HTMLConfigSelectionWidget::displayTypedURL);
}

HTMLConfigSelectionWidget::~HTMLConfigSelectionWidget()
{
    // The view is a child widget and is destroyed only after this body has run, so it must not
    // keep a listener that is already gone.
    m_view->removeEventListener(this);
}

QLineEdit* HTMLConfigSelectionWidget::addressLine() const
{
    return m_addressLine;
}

void HTMLConfigSelectionWidget::displayUrl(const QUrl& address)
{
    m_view->displayPage(QString::fromUtf8(address.toEncoded()));
}

void HTMLConfigSelectionWidget::displayTypedURL()
{
    m_view->displayPage(m_addressLine->text());
}

void HTMLConfigSelectionWidget::setInputFile(const QString& fileName)
{
    // setText() does not emit returnPressed, so a dropped file is shown in the line but not loaded
    // as a page.
    m_addressLine->setText(fileName);
    Q_EMIT configDownloaded(fileName);
}

void HTMLConfigSelectionWidget::documentComplete(bool loaded)
{
    if (!loaded)
        Q_EMIT networkError();
}

QString HTMLConfigSelectionWidget::sceneFileName(const QString& address, bool& refused)
{
    refused = false;
    const QUrl url(address, QUrl::TolerantMode);
    // The last segment of the encoded path, decoded only then: an encoded
    // separator stays inside the name and is refused below.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    // For the path "/maps/a%2Fb.tq3d" the segment is "a%2Fb.tq3d", which decodes to "a/b.tq3d" and
    // is refused; decoding first would have cut it to "b.tq3d". A query is not part of the path
    // and plays no role.
    const QString lastSegment = encodedPath.section(QLatin1Char('/'), -1);
    const QString name = QUrl::fromPercentEncoding(lastSegment.toUtf8());
    if (!name.endsWith(QLatin1String(".tq3d"), Qt::CaseInsensitive))
        return QString();
    // The suffix alone has 5 characters, so a name of that size has nothing before the dot.
    if (name.size() <= 5 || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("..")) || name.contains(QChar(0)))
        refused = true;
    return name;
}

void HTMLConfigSelectionWidget::beforeNavigate(const QString& address, bool& cancel)
{
    bool refused = false;
    const QString name = sceneFileName(address, refused);
    // Not a scene link: cancel stays as the view passed it, and the page may load.
    if (name.isEmpty())
        return;
    if (refused) {
        logging::error() << "Could not download " << address.toStdString() << ": the file name '"
                         << name.toStdString() << "' is not a plain file name";
        cancel = true;
        Q_EMIT networkError();
        return;
    }
    const QString folder = QString::fromStdString(getHomeDataDirectory());
    const QString localPath = QDir(folder).filePath(name);
    if (!QDir().mkpath(folder)) {
        logging::error() << "Could not download " << address.toStdString() << ":";
        logging::error() << "Failed to create temporary directory " << folder.toStdString();
        return;
    }
    // The result arrives in downloadFinished(). Setting cancel afterwards keeps the view from
    // opening the scene file itself.
    m_downloader->download(address.toLocal8Bit().toStdString(), QDir::toNativeSeparators(localPath).toLocal8Bit().toStdString());
    cancel = true;
}

void HTMLConfigSelectionWidget::downloadFinished(bool success, std::string localPath, std::string address)
{
    if (success) {
        // The path was given to the downloader in the local 8-bit encoding, so it is decoded the
        // same way.
        Q_EMIT configDownloaded(QString::fromLocal8Bit(localPath.c_str()));
        return;
    }
    logging::error() << "Failed to download " << address << " to " << localPath;
    Q_EMIT networkError();
}
