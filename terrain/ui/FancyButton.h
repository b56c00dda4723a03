#pragma once
// Image-drawn controls of the kiosk layout.
//
// FancyButton: a push button drawn entirely by its background image, one
// pair of images (base and hover) per state: the plain pair while it is not
// checkable, the checked and unchecked pairs while it is. Images come from
// sources (callables) that reloadImages() calls; a pair without hover
// source hovers with a lighter, opaque copy of its base image.
//
// FancyImage: a clickable picture with a normal and an alternative image,
// optionally shaped by the picture's transparency.
//
//   auto* button = new FancyButton(view);
//   button->setPlainSources([] { return QImage("map.png"); }, nullptr);
//   button->reloadImages();
//
// GUI thread only.

#include <QImage>
#include <QPushButton>

#include <functional>

using ImageSource = std::function<QImage()>;

class FancyButton : public QPushButton {
    Q_OBJECT
public:
    explicit FancyButton(QWidget* parent = nullptr);

    void setPlainSources(ImageSource base, ImageSource hover);
    void setCheckedSources(ImageSource base, ImageSource hover);
    void setUncheckedSources(ImageSource base, ImageSource hover);
    QSize sizeHint() const override;
    bool isHovering() const { return m_hovering; }
    // The image the button shows now.
    QImage currentImage() const;
    // The lighter, opaque copy of an image (null for null).
    static QImage hoverImageOf(const QImage& base);

public Q_SLOTS:
    void updateImage();
    void reloadImages();

Q_SIGNALS:
    void hovering(bool state);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Pair {
        QImage base;
        QImage hover;
        ImageSource baseSource;
        ImageSource hoverSource;
    };
    const Pair& currentPair() const;
    void setHovering(bool on);

    Pair m_plain;
    Pair m_checked;
    Pair m_unchecked;
    bool m_hovering = false;
};

class FancyImage : public QWidget {
    Q_OBJECT
public:
    explicit FancyImage(QWidget* parent = nullptr);

    void setNormalSource(ImageSource source) { m_normalSource = std::move(source); }
    void setAlternativeSource(ImageSource source) { m_alternativeSource = std::move(source); }
    void setImage(const QImage& image);
    void setUseMask(bool useMask) { m_useMask = useMask; }
    bool isAlternative() const { return m_alternative; }
    const QImage& currentImage() const { return m_alternative ? m_alternativeImage : m_normalImage; }
    QSize sizeHint() const override;

public Q_SLOTS:
    void updateImage();
    void reloadImages();
    void setAlternative(bool alternative);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_normalImage;
    QImage m_alternativeImage;
    ImageSource m_normalSource;
    ImageSource m_alternativeSource;
    bool m_useMask = false;
    bool m_alternative = false;
};
