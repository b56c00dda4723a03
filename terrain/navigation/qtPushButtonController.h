#pragma once
// The on-screen panel ("PUSHB"): a shaped widget over the engine widget
// carrying image buttons and sliders, one layout per navigation mode. It is
// a native window beside the engine widget in the engine widget's parent
// (the engine widget paints on screen), or its child while it has none.
//
// Configuration:
//   GUI_POSITION (2)   the edge the panel sits at: 0 top, 1 left, 2 bottom,
//                      3 right; other values fall back to 2 with a warning
//   GUI_DISTANCE (30)  gap in pixels between the panel and that edge
//   SLIDER_IMAGE_HORIZONTAL, SLIDER_IMAGE_VERTICAL   the sliders' handles
//   <MODE>/BACKGROUND_IMAGE   the panel's picture; its alpha shapes the
//                      panel and its size is the panel's size
//   <MODE>/HOVER_IMAGE, /PRESSED_IMAGE, /PRESSED_HIGHLIGHT_IMAGE   full-panel
//                      overlays; each button shows the part under itself
//   <MODE>/BUTTON_<i>, <MODE>/SLIDER_<i>   descriptions (PushButtonDescription.h)
//   PUSHB/AXIS_SPEED_<i>, and the per-mode mappings of InputDevice
// A layout is read once per mode name, the first time the mode becomes
// current; the fly-to mode keeps the panel of the mode before it.
//
// A movement button held down adds its held milliseconds (times its sign) to
// its axis, split over the polls; a slider adds sign(e) e^2 per millisecond
// held (e its deflection, -1..1) times its speed; record buttons 12-19 set
// the record's button id - 12 until the next poll; action buttons run the
// controller's named action. A button or slider held while the layout
// changes is released by the change.
//
// GUI thread only.

#include "terrain/navigation/InputDevice.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QRect>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QRegion;
struct PushButtonLayout;
namespace pushbuttons {
struct ButtonDescription;
}

class qtPushButtonController : public QWidget, public InputDevice {
    Q_OBJECT
public:
    // The hold time a single click of a movement button counts as.
    static constexpr double kClickStepMs = 250.0;
    // One image button; checkable. Toggle buttons show their checked state.
    class myQButton : public QAbstractButton {
    public:
        myQButton(QWidget* parent, const QPixmap& hover, const QPixmap& pressed, const QPixmap& checkedHover);
        bool isHovered() const { return m_hovered; }
        bool toggle = false;
        int actionId = -1;
        // Movement or record button id; -1 for action buttons.
        int buttonId = -1;

    protected:
        void enterEvent(QEvent* event) override;
        void leaveEvent(QEvent* event) override;
        void paintEvent(QPaintEvent* event) override;

    private:
        QPixmap m_hoverImage;
        QPixmap m_pressedImage;
        QPixmap m_checkedHoverImage;
        bool m_hovered = false;
    };

    // A spring-loaded slider, -1000..1000, driving one axis.
    class myQSlider : public QSlider {
    public:
        myQSlider(Qt::Orientation orientation, int axis, bool invert, float speed, QWidget* parent);
        int axis;
        bool invert;
        float speed;
    };

    // Draws nothing of a slider but its handle image.
    class mySliderStyle : public QProxyStyle {
    public:
        mySliderStyle(const QPixmap& verticalHandle, const QPixmap& horizontalHandle);
        void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
            const QWidget* widget = nullptr) const override;
        int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
            const QWidget* widget = nullptr) const override;

    private:
        const QPixmap* handle(const QStyleOption* option) const;
        QPixmap m_verticalHandle;
        QPixmap m_horizontalHandle;
    };

    qtPushButtonController(QtCamController* controller, QWidget* glWidget);
    ~qtPushButtonController() override;

    // ---- InputDevice ----
    void init() override;
    void loadAxisMapping(const std::string& modeName) override;
    void poll(InputRecord& record) override;
    int axisCount() const override { return kRecordAxes; }
    bool isUnderCursor() const override;
    void setEnabled(bool on) override;

    // The shape of a described button in panel coordinates.
    static QRegion buttonRegion(const pushbuttons::ButtonDescription& description);

    // Places the panel at its edge of a widget of that size.
    void placePanel(int width, int height);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Where the panel sits, in the engine widget's coordinates.
    QRect panelRect() const { return m_panelRect; }
    int guiPosition() const { return m_guiPosition; }
    int guiDistance() const { return m_guiDistance; }
    const std::string& currentLayoutName() const { return m_currentLayoutName; }
    // The buttons and sliders shown now, in the order of their lists.
    std::vector<myQButton*> currentButtons() const;
    std::vector<myQSlider*> currentSliders() const;
    int activeSlider() const { return m_activeSlider; }
    bool isButtonHeld(int id) const { return id >= 0 && id < kMovementButtons && m_buttonHeld[id]; }

public Q_SLOTS:
    virtual void pressed(int button);
    // byUser false: a release forced by a layout change, which adds no step.
    virtual void released(int button, bool byUser = true);
    virtual void sliderReleased(int sliderNumber);
    virtual void sliderPressed(int sliderNumber);

private:
    static constexpr int kMovementButtons = 12;

    PushButtonLayout* loadLayout(const std::string& modeName);
    void parseButton(PushButtonLayout& layout, const QString& description);
    void parseSlider(PushButtonLayout& layout, const QString& description);
    void applyLayout(PushButtonLayout* layout);
    void detachLayout();
    // Lies in the engine widget's parent when it has one, else in it.
    void adoptParent();
    // Ends whatever is held (buttons, the slider) as a release would.
    void releaseHeld();
    double nowMs() const;

    int m_buttonAxis[kMovementButtons];
    int m_buttonSign[kMovementButtons];
    double m_buttonPressTime[kMovementButtons];
    // When each held button went down (the press time moves on each poll).
    double m_buttonHoldStart[kMovementButtons];
    bool m_buttonHeld[kMovementButtons];
    int m_activeSlider = -1;
    double m_sliderTime = 0.0;
    // Empty until the first layout: no mode has an empty name.
    std::string m_currentLayoutName;
    bool m_hasLayoutName = false;
    int m_guiDistance = 30;
    int m_guiPosition = 2;
    std::map<std::string, std::unique_ptr<PushButtonLayout>> m_layouts;
    PushButtonLayout* m_currentLayout = nullptr;
    PushButtonLayout* m_previousLayout = nullptr;
    std::unique_ptr<mySliderStyle> m_sliderStyle;
    QPointer<QWidget> m_glWidget;
    QRect m_panelRect;
};
