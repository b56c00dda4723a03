#pragma once
// A push button drawn from four state pictures (normal, disabled, pressed,
// hover). Without pictures it is an ordinary push button showing its text.
//
//   auto* button = new QImageButton(bar);
//   button->setImageKey("ICON_FULLSCREEN_EXIT");   // the _NORMAL, _DISABLED,
//                                                  // _PRESSED and _HOVER keys
// GUI thread only.

#include <QPixmap>
#include <QPushButton>

#include <string>

class QImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit QImageButton(QWidget* parent = nullptr);

    // Loads the pictures named by the configuration values of the prefix
    // followed by "_NORMAL", "_DISABLED", "_PRESSED" and "_HOVER"; a key
    // without a value takes the default file name given for it (may be
    // empty). A picture that does not load leaves its state to the normal
    // picture, or to the text when none loads.
    void setImageKey(const std::string& prefix, const std::string& normalDefault = std::string(),
        const std::string& disabledDefault = std::string(), const std::string& pressedDefault = std::string(),
        const std::string& hoverDefault = std::string());
    // Sets the pictures directly.
    void setImages(const QPixmap& normal, const QPixmap& disabled, const QPixmap& pressed, const QPixmap& hover);
    bool hasImages() const { return !m_normal.isNull(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const QPixmap& currentPixmap() const;

    QPixmap m_normal;
    QPixmap m_disabled;
    QPixmap m_pressed;
    QPixmap m_hover;
    bool m_hovered = false;
};
