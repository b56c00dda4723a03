#pragma once
// A push button drawn from four state images: 0 normal, 1 disabled, 2
// pressed, 3 hover. The image of the present state is drawn centred; a
// state without image paints as a standard push button. With a normal
// image only the image's rectangle takes clicks.
//
//   auto* button = new QImageButton(panel, "zoomIn");
//   button->loadImagesFromIni("BUTTON_ZOOM_IN");  // _NORMAL, _DISABLED, _PRESSED, _HOVER
//
// GUI thread only.

#include <QPixmap>
#include <QPushButton>

#include <string>

class QIcon;

class QImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit QImageButton(QWidget* parent = nullptr, const char* name = nullptr, const QString& text = QString());

    virtual void setButtonText(const QString& text);
    virtual void setIconPixmap(const QPixmap& pixmap);
    // States outside 0-3 are ignored.
    virtual void setStateImage(int state, const QPixmap& image);
    // Each name through the image loader (a null image when it fails).
    virtual void loadImages(const std::string& normal, const std::string& disabled, const std::string& pressed,
        const std::string& hover);
    virtual void loadImages(const QString& normal, const QString& disabled, const QString& pressed, const QString& hover);
    // The images named by prefix + "_NORMAL", "_DISABLED", "_PRESSED", "_HOVER".
    virtual void loadImagesFromIni(const std::string& prefix);
    virtual void loadImagesFromIni(const QString& prefix);
    // The icon rendered at 256 x 256: normal/off, disabled/off, active/on, active/off.
    void setImagesFromIcon(const QIcon& icon);

    const QPixmap& stateImage(int state) const { return m_images[state]; }
    // 1 disabled, else 2 pressed, else 3 hovered, else 0.
    int currentState() const;
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPoint imageOrigin(const QPixmap& image) const;

    QPixmap m_images[4];
    bool m_hovering = false;
};
