#pragma once
// The network start page: an address line over an HTML view that shows a web
// page of scene configurations. Following a link to a scene file (a name
// ending in ".tq3d", in any case) cancels the navigation, downloads the file
// into the per-user home data folder and reports its local path through
// configDownloaded. A file dropped onto the address line is reported as it
// is. Download failures and failed page loads emit networkError.
//
// The local name is the link's last path segment after decoding; a name with
// a path separator or "..", or an empty one, is refused, so nothing is
// written outside that folder.
//
// GUI thread only; the downloader reports on the GUI thread.

#include "terrain/ui/NetworkStartPage.h"

#include "terrain/ui/SHPHtmlWidgetEventListener.h"

#include <memory>
#include <string>

class HttpDownloader;
class QLineEdit;
template <typename W>
class FileDropTargetTemplateWidget;

namespace shp {
class SHPAbstractHtmlWidget;
}

class HTMLConfigSelectionWidget : public NetworkStartPage, public shp::SHPHtmlWidgetEventListener {
    Q_OBJECT
public:
    explicit HTMLConfigSelectionWidget(QWidget* parent = nullptr);
    ~HTMLConfigSelectionWidget() override;

    void displayUrl(const QUrl& address) override;

    void documentComplete(bool loaded) override;
    void beforeNavigate(const QString& address, bool& cancel) override;

    shp::SHPAbstractHtmlWidget* htmlWidget() const { return m_view; }
    QLineEdit* addressLine() const;

    // The local file name for a scene link: its last path segment, decoded;
    // empty when the link names no scene file. refused is set when the name
    // is unusable (empty, a separator, "..").
    static QString sceneFileName(const QString& address, bool& refused);

signals:
    void networkError();

public slots:
    void setInputFile(const QString& fileName);

protected slots:
    void displayTypedURL();

private:
    void downloadFinished(bool success, std::string localPath, std::string address);

    shp::SHPAbstractHtmlWidget* m_view;
    FileDropTargetTemplateWidget<QLineEdit>* m_addressLine;
    std::unique_ptr<HttpDownloader> m_downloader;
};
