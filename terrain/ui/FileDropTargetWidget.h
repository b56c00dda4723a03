#pragma once
// A widget that accepts dropped files: FileDropTargetTemplateWidget<W> is the
// toolkit widget W that, when files are dropped on it, hands the first file's
// local path to its drop callback (further files are ignored). Other drops
// (plain text into a line edit) are W's own. A drop that arrives while the
// callback is empty is accepted and ignored.
//
// GUI thread only.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <functional>

class FileDropTargetWidget {
public:
    std::function<void(const QString&)> dropCallback;
};

template <typename W>
class FileDropTargetTemplateWidget : public W, public FileDropTargetWidget {
public:
    explicit FileDropTargetTemplateWidget(QWidget* parent = nullptr)
        : W(parent)
    {
        W::setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
        else
            W::dragEnterEvent(event);
    }

    void dropEvent(QDropEvent* event) override
    {
        if (!event->mimeData()->hasUrls()) {
            W::dropEvent(event);
            return;
        }
        const QList<QUrl> urls = event->mimeData()->urls();
        event->acceptProposedAction();
        if (!urls.isEmpty() && dropCallback)
            dropCallback(urls.first().toLocalFile());
    }
};
