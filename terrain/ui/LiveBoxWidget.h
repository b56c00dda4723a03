#pragma once
// The live box: a small frameless window over the top-right corner of the
// 3D view with a caption, a button that collapses it to its header (and
// expands it again), an optional close button and an HTML page below. It
// follows the view when the view or any window around it moves or is
// resized, and hides while the main window is minimised or the view is
// hidden; it shows again afterwards only when it was asked to be visible.
//
//   auto* box = new LiveBoxWidget(view, QSize(300, 200), 10, 10);
//   box->setPage(liveBoxPage);   // a language-specific text setting
//   box->setVisible(true);
//
// Caption, colours, sizes and button images come from the LIVEBOX_* keys.
// GUI thread only.

#include "terrain/ui/TranslatableWidget.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <string>

class QImageButton;
class QLabel;
namespace ini_parameters {
template <typename T> class IniParameter;
}
namespace shp {
class SHPAbstractHtmlWidget;
}

// A rectangle of an image (inclusive corners) that can be filled with one
// pixel value; an empty rectangle fills nothing.
class ImageRegion {
public:
    explicit ImageRegion(QImage* image);
    void setRect(int x1, int y1, int x2, int y2);
    void fill(uint value);

private:
    QImage* m_image;
    int m_x1, m_y1, m_x2, m_y2;
};

class LiveBoxWidget : public QWidget, public TranslatableWidget {
    Q_OBJECT
public:
    LiveBoxWidget(QWidget* parent, QSize size, int marginRight, int marginTop);

    // Shows the page the language-specific text setting names; a setting
    // without a page leaves the view as it is.
    void setPage(const ini_parameters::IniParameter<std::string>& page);
    void setVisible(bool visible) override;

    bool visibleRequested() const { return m_visibleRequested; }
    bool parentMinimized() const { return m_parentMinimized; }
    bool isExpanded() const;
    shp::SHPAbstractHtmlWidget* htmlView() const { return m_htmlView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QImageButton* toggleButton() const { return m_toggleButton; }
    QImageButton* closeButton() const { return m_closeButton; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor titleColor() const { return m_titleColor; }

    // 0xRRGGBBAA as a colour.
    static QColor colorFromRgba(unsigned value);

    void retranslate() override;

public Q_SLOTS:
    void minimize();
    void maximize();
    void invertExpandedState();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setExpanded(bool expanded);
    void placeBox();
    void updateVisibility();
    void setButtonImages(QImageButton* button, const std::string& prefix);

    shp::SHPAbstractHtmlWidget* m_htmlView;
    QLabel* m_titleLabel;
    QImageButton* m_toggleButton;
    QImageButton* m_closeButton;
    QSize m_boxSize;
    int m_marginRight;
    int m_marginTop;
    QColor m_titleColor;
    QColor m_backgroundColor;
    bool m_visibleRequested = false;
    bool m_parentMinimized = false;
    bool m_expanded = true;
};
