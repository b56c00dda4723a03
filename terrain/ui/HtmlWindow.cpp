/*
 * Builds a dialog around an HTML view, with an optional row below it for navigation buttons and a
 * progress bar. The buttons drive the view directly, while load progress comes back through
 * progressChanged(), for which the window registers only when it has a bar. setInitialGeometry()
 * merely stores values that showEvent() applies, so it must be called before the window is shown.
 * A flag shared by all windows in the process allows one such placement until
 * resetFirstPlacement() sets it again.
 */
#include "terrain/ui/HtmlWindow.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// No HTML window has been placed by a configured geometry yet.
bool firstPlacementPending = true;
} // namespace

HtmlWindow::HtmlWindow(QWidget* parent, bool withProgressBar, bool withNavigation)
    : QDialog(parent)
    , m_view(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Created without a parent; adding it to the layout makes it a child of the dialog, which then
    // deletes it.
    m_view = shp::createHtmlWidget(nullptr);
    layout->addWidget(m_view);

    if (!withProgressBar && !withNavigation)
        return;
    auto* row = new QHBoxLayout;
    row->setSpacing(15);
    row->addStretch();
    layout->addLayout(row);
    if (withNavigation) {
        const char* const texts[] = { "Zurück", "Vor", "Stop", "Aktualisieren" };
        const char* const names[] = { "backButton", "forwardButton", "stopButton", "refreshButton" };
        QPushButton* buttons[4];
        for (int i = 0; i < 4; ++i) {
            buttons[i] = new QPushButton(QCoreApplication::translate("HtmlWindow", texts[i]), this);
            buttons[i]->setObjectName(QLatin1String(names[i]));
            row->addWidget(buttons[i]);
        }
        connect(buttons[0], &QPushButton::clicked, m_view, &shp::SHPAbstractHtmlWidget::goBack);
        connect(buttons[1], &QPushButton::clicked, m_view, &shp::SHPAbstractHtmlWidget::goForward);
        connect(buttons[2], &QPushButton::clicked, m_view, &shp::SHPAbstractHtmlWidget::stop);
        connect(buttons[3], &QPushButton::clicked, m_view, &shp::SHPAbstractHtmlWidget::refresh);
        row->addStretch();
    }
    if (withProgressBar) {
        m_progress = new QProgressBar(this);
        m_progress->setRange(0, 100);
        m_progress->setMaximumWidth(200);
        m_progress->reset();
        row->addWidget(m_progress, 0, Qt::AlignHCenter);
        row->addSpacing(5);
        m_view->addEventListener(this);
    }
}

void HtmlWindow::setInitialGeometry(int x, int y, int width, int height, bool useUnchanged)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_useUnchanged = useUnchanged;
}

void HtmlWindow::resetFirstPlacement()
{
    firstPlacementPending = true;
}

void HtmlWindow::progressChanged(int progress, int maximum)
{
    if (!m_progress)
        return;
    // Loading again after a finished page brings the bar back; reaching the maximum, say 100 of
    // 100, hides it.
    if (progress < maximum && m_progress->isHidden())
        m_progress->show();
    else if (progress == maximum)
        m_progress->hide();
    m_progress->setMaximum(maximum);
    m_progress->setValue(progress);
}

void HtmlWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!firstPlacementPending)
        return;
    // Values that were never set (0, 0, -1, -1) return before the flag is cleared, so a later
    // window can still take the placement.
    if (m_x == 0 && m_y == 0 && (m_width < 1 || m_height < 1))
        return;
    if (m_useUnchanged) {
        setGeometry(m_x, m_y, m_width, m_height);
    } else if (QWidget* parent = parentWidget()) {
        // With the parent's left edge at 100, its width 1200, m_width 400 and m_x 20, the window
        // starts at 100 + 1200 - 400 - 20 = 880 and ends at 1280, 20 short of the parent's right
        // edge.
        const int parentLeft = parent->mapToGlobal(QPoint(0, 0)).x();
        setGeometry(parentLeft + parent->width() - m_width - m_x, m_y, m_width, m_height);
    } else {
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
        // Without a parent the window is centred and m_x and m_y are not used: 800 by 600 on 1920
        // by 1080 gives 560, 240.
        setGeometry((screen.width() - m_width) / 2, (screen.height() - m_height) / 2, m_width, m_height);
    }
    firstPlacementPending = false;
}
