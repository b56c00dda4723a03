// The main window's printing of the 3-D view.
#include "terrain/ui/MainWidget.h"

#include "foundation/Log.h"
#include "terrain/widget/ViewRoles.h"

#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// The hook lives in a function-local static, so it is constructed on first use and starts empty;
// print3d then shows the real dialog.
MainWidget::PrintDialogFunction& printDialogHook()
{
    static MainWidget::PrintDialogFunction hook;
    return hook;
}

} // namespace

void MainWidget::setPrintDialogHook(PrintDialogFunction hook)
{
    printDialogHook() = std::move(hook);
}

// Fits the frame to the page width first and falls back to the page height, keeping the aspect
// ratio and the top left corner. An 800x600 frame has ratio 0.75: on a 1000x1000 page it becomes
// 1000x750, on a 1000x500 page the height 750 is too much and it becomes 666x500. An empty page or
// frame gives a null rectangle, which also keeps the division from a zero width.
QRect MainWidget::printTarget(const QRect& page, const QSize& frame)
{
    if (page.isEmpty() || frame.isEmpty())
        return QRect();
    const int w = page.width();
    const double ratio = double(frame.height()) / double(frame.width());
    const int h = int(w * ratio);
    if (page.height() < h)
        return QRect(page.left(), page.top(), int(page.height() / ratio), page.height());
    return QRect(page.left(), page.top(), w, h);
}

bool MainWidget::printFrame(QPrinter& printer, const QImage& frame)
{
    if (frame.isNull())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The painter's viewport is the page in the printer's device pixels, so it is known only after
    // begin has succeeded.
    const QRect target = printTarget(painter.viewport(), frame.size());
    painter.drawImage(target, frame);
    return painter.end();
}

void MainWidget::print3d()
{
    // The picture is taken before the dialog opens, so a view without one ends here and the user
    // is not asked for a printer in vain.
    auto* pictures = dynamic_cast<ViewPictures*>(m_engineWidget.data());
    const QImage frame = pictures ? pictures->grabFrame() : QImage();
    if (frame.isNull()) {
        logging::warning(logging::Important) << "MainWidget: the view gave no picture to print";
        return;
    }
    QPrinter printer(QPrinter::ScreenResolution);
    bool accepted = false;
    if (printDialogHook()) {
        accepted = printDialogHook()(printer, this);
    } else {
        QPrintDialog dialog(&printer, nullptr);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // A cancelled dialog is no error and leaves no log entry.
    if (accepted && !printFrame(printer, frame))
        logging::error() << "MainWidget: the view could not be printed";
}
