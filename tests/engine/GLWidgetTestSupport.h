#pragma once
// A real QGLWidget for the engine's GL tests, shown on the test display
// (Xvfb under scripts/run-tests). Each test gives it the work of
// initializeGL and paintGL; paint() draws one frame at once and reads the
// back buffer before any swap, so the picture does not depend on the window
// manager or on the front buffer.

#include "tests/QtTestApplication.h"

#include <QElapsedTimer>
#include <QGLWidget>
#include <QImage>
#include <QWindow>

#include <functional>

namespace testsupport {

class TestGLWidget : public QGLWidget {
public:
    TestGLWidget(int width, int height)
        : QGLWidget(format())
    {
        setAutoBufferSwap(false);
        setFixedSize(width, height);
    }

    static QGLFormat format()
    {
        QGLFormat f;
        f.setDoubleBuffer(true);
        f.setDepth(true);
        f.setDepthBufferSize(24);
        f.setAlpha(true);
        return f;
    }

    std::function<void()> onInitialize;
    std::function<void()> onPaint;

    // Shows the widget and waits (processing events, at most 10 s) until the
    // window is exposed; false when it never is.
    bool showAndWait()
    {
        show();
        QElapsedTimer clock;
        clock.start();
        while (!(windowHandle() && windowHandle()->isExposed()) && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return windowHandle() && windowHandle()->isExposed() && isValid();
    }

    // Draws one frame now (initialising first when needed) and returns the
    // back buffer as a picture, top row first.
    QImage paint()
    {
        m_picture = QImage();
        updateGL();
        return m_picture;
    }

    bool initialized() const { return m_initialized; }

protected:
    void initializeGL() override
    {
        m_initialized = true;
        if (onInitialize)
            onInitialize();
    }

    void paintGL() override
    {
        if (onPaint)
            onPaint();
        glFinish();
        QImage picture(width(), height(), QImage::Format_RGBA8888);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        m_picture = picture.mirrored().convertToFormat(QImage::Format_RGB32);
    }

private:
    QImage m_picture;
    bool m_initialized = false;
};

} // namespace testsupport
