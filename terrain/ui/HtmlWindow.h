#pragma once
// A dialog around one HTML view, optionally with navigation buttons and a
// load-progress bar. Its first appearance can be placed by a configured
// geometry (setInitialGeometry); only the first HTML window with such a
// geometry in the process is placed, later shows keep what the window
// manager does.
//
// GUI thread only.

#include "terrain/ui/SHPHtmlWidgetEventListener.h"

#include <QDialog>

class QProgressBar;
class QShowEvent;

namespace shp {
class SHPAbstractHtmlWidget;
}

class HtmlWindow : public QDialog, public shp::SHPHtmlWidgetEventListener {
    Q_OBJECT
public:
    HtmlWindow(QWidget* parent, bool withProgressBar, bool withNavigation);

    // x, y, width and height for the first show; with useUnchanged false and
    // a parent, x is the distance of the window's right edge from the
    // parent's right edge.
    void setInitialGeometry(int x, int y, int width, int height, bool useUnchanged);

    shp::SHPAbstractHtmlWidget* htmlWidget() const { return m_view; }
    QProgressBar* progressBar() const { return m_progress; }

    void progressChanged(int progress, int maximum) override;

    // Lets the next window with configured geometry be placed again (tests).
    static void resetFirstPlacement();

protected:
    void showEvent(QShowEvent* event) override;

private:
    shp::SHPAbstractHtmlWidget* m_view;
    QProgressBar* m_progress = nullptr;
    int m_x = 0;
    int m_y = 0;
    int m_width = -1;
    int m_height = -1;
    bool m_useUnchanged = false;
};
