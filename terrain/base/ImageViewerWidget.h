#pragma once
// A small zoomable picture window: a tool window with a toolbar (zoom in and
// out by 25 %, natural size, fit to window) over a scroll area that holds
// the picture. Created by its user, filled with loadImage() and shown;
// closing it destroys it.
//
// GUI thread only.

#include <QDialog>
#include <QLabel>

class QAction;
class QScrollArea;
class QScrollBar;
class QToolBar;

// A label that layouts may shrink to nothing.
class shrinkableQLabel : public QLabel {
    Q_OBJECT
public:
    explicit shrinkableQLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
};

class ImageViewerWidget : public QDialog {
    Q_OBJECT
public:
    // Zoom in stays enabled while the scale factor is below kMaxScale, zoom
    // out while it is above kMinScale.
    static constexpr double kMaxScale = 3.0;
    static constexpr double kMinScale = 0.333;

    explicit ImageViewerWidget(QWidget* parent = nullptr);

    // Shows the picture file, decoded by the toolkit itself (a screenshot or
    // a linked picture, not a configured image); false when it cannot be
    // decoded, and the viewer keeps what it showed.
    bool loadImage(const QString& fileName);

    double scaleFactor() const { return m_scaleFactor; }
    QLabel* imageLabel() const { return m_imageLabel; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QToolBar* toolBar() const { return m_toolBar; }
    QAction* zoomInAction() const { return m_zoomInAct; }
    QAction* zoomOutAction() const { return m_zoomOutAct; }
    QAction* normalSizeAction() const { return m_normalSizeAct; }
    QAction* fitToWindowAction() const { return m_fitToWindowAct; }

protected Q_SLOTS:
    virtual void zoomIn();
    virtual void zoomOut();
    virtual void normalSize();
    virtual void fitToWindow();

protected:
    // Zoom in, zoom out and natural size are enabled exactly when fit to
    // window is not checked.
    virtual void updateActions();
    // Multiplies the scale factor, resizes the picture and moves the scroll
    // bars so that the visible centre stays in place.
    virtual void scaleImage(double factor);

private:
    static void adjustScrollBar(QScrollBar* scrollBar, double factor);

    shrinkableQLabel* m_imageLabel;
    QScrollArea* m_scrollArea;
    QToolBar* m_toolBar;
    QAction* m_zoomInAct;
    QAction* m_zoomOutAct;
    QAction* m_normalSizeAct;
    QAction* m_fitToWindowAct;
    double m_scaleFactor = 1.0;
};
