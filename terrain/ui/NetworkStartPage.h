#pragma once
// The network start page as the shell sees it: a top-level window that shows
// a web page of scene configurations and reports a scene file that is
// available locally (downloaded, or dropped onto it) through
// configDownloaded. HTMLConfigSelectionWidget is the page itself; the shell
// makes it through shellHooks().createStartPage.
//
// GUI thread only.

#include <QWidget>

class QUrl;

class NetworkStartPage : public QWidget {
    Q_OBJECT
public:
    explicit NetworkStartPage(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

    // Shows the page at the address.
    virtual void displayUrl(const QUrl& address) = 0;

signals:
    // A scene file is available locally under this path.
    void configDownloaded(const QString& localFilename);
};
