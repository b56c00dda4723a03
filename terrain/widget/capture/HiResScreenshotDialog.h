#pragma once
// Asks for a high-resolution screenshot: the output file, the picture size
// (in pixels or as scale factors of the view, at least the view's size),
// whether the aspect ratio is kept, whether the tiles are joined into one
// picture and whether the camera description is written.
//
//   HiResScreenshotDialog dialog(view.width(), view.height(), false, &view);
//   if (dialog.exec() == QDialog::Accepted)
//       build(dialog.getFileName(), dialog.width(), dialog.height(), dialog.getOptions());
//
// The proposed file is "<date>_screenshot_<time>.jpg" in SCREENSHOT_DEFAULT_DIR,
// else in "Terrain Screenshots" below the home folder (made when missing).
// GUI thread only.

#include <QDialog>

#include <string>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

class HiResScreenshotDialog : public QDialog {
    Q_OBJECT
public:
    HiResScreenshotDialog(int viewWidth, int viewHeight, bool offerVrt, QWidget* parent = nullptr);

    std::string getFileName() const;
    int pictureWidth() const { return m_width; }
    int pictureHeight() const { return m_height; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    bool keepAspect() const { return m_keepAspect; }
    // 1 when the tiles are joined ("Bilder mosaikieren"), plus 2 when the
    // camera description is written.
    int getOptions() const;

public Q_SLOTS:
    void browseFiles();
    void setFileName(const QString& fileName);
    void setWidth(int width);
    void setHeight(int height);
    void setScaleX(double scaleX);
    void setScaleY(double scaleY);
    void setKeepAspect(bool keepAspect);
    void setUseVrt(bool useVrt);
    void setMosaicImages(bool mosaic);
    void setCameraDescription(bool write);

private:
    void showValues();

    int m_viewWidth;
    int m_viewHeight;
    int m_width;
    int m_height;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    bool m_keepAspect = true;
    bool m_useVrt = false;
    bool m_updating = false;
    QLineEdit* m_fileEdit = nullptr;
    QSpinBox* m_widthBox = nullptr;
    QSpinBox* m_heightBox = nullptr;
    QDoubleSpinBox* m_scaleXBox = nullptr;
    QDoubleSpinBox* m_scaleYBox = nullptr;
    QCheckBox* m_keepAspectBox = nullptr;
    QCheckBox* m_mosaicBox = nullptr;
    QCheckBox* m_cameraBox = nullptr;
};
