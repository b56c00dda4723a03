#pragma once
// The splash window that SplashScreenManager owns (GUI thread only; other
// threads reach it through the three posted events below).
//
// Picture mode shows the first picture that the list SPLASH_SCREEN_0, _1, ...
// (or SPLASH_SCREEN alone) gives, each entry tried by its file name, then as
// written, then as ALT_SPLASH_SCREEN; SPLASH_SCREEN_FALLBACK when none gives
// one. An entry or alternative that is an "http://" address is downloaded
// (one download per window) and replaces the picture, keeping the window's
// centre. Page mode (SPLASH_SCREEN_URL with SPLASH_SCREEN_IGNORE_URL off)
// shows the page in an HTML view of SPLASH_SCREEN_WIDTH x _HEIGHT.
//
// The progress bar and status label sit in a row below the content, or,
// with both SPLASH_SCREEN_PROGRESS_DISPLAY_WIDTH and _HEIGHT above 0, at a
// fixed place over it (placeProgressDisplay).

#include <QEvent>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;

class AnimatedSplashScreenTextEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(1011);
    AnimatedSplashScreenTextEvent(const QString& text, int alignment, const QColor& colour)
        : QEvent(kType)
        , text(text)
        , alignment(alignment)
        , colour(colour)
    {
    }
    QString text;
    int alignment;
    QColor colour;
};

class AnimatedSplashScreenProgressEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(1012);
    explicit AnimatedSplashScreenProgressEvent(float progress)
        : QEvent(kType)
        , progress(progress)
    {
    }
    float progress;
};

class AnimatedSplashScreenDisposeEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(1013);
    AnimatedSplashScreenDisposeEvent()
        : QEvent(kType)
    {
    }
};

class AnimatedSplashScreenWidget : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedSplashScreenWidget(QWidget* parent = nullptr);
    ~AnimatedSplashScreenWidget() override;

    bool event(QEvent* event) override;

    // Both fixed-placement sizes above 0.
    static bool hasFixedProgressDisplay();
    // The chosen picture (null when none); starts at most one download.
    QPixmap loadSplashPixmap();
    // Reads the picture's files (as the scene's settings name them) on a
    // thread of their own while the start goes on; the next construction
    // takes them instead of reading them itself. GUI thread; once the
    // scene's image folders are set.
    static void prefetchPictures();
    void placeProgressDisplay();
    void showProgress(float progress);

    QProgressBar* progressBar() const { return m_progress; }
    QLabel* statusLabel() const { return m_status; }
    // The picture label (null in page mode) and the page view (null in
    // picture mode).
    QLabel* pictureLabel() const { return m_picture; }
    QWidget* pageView() const { return m_page; }
    // Whether a download was started, and the address.
    bool downloadStarted() const { return m_downloadStarted; }
    QString downloadAddress() const { return m_downloadAddress; }

signals:
    // After a download's answer was handled (shown or not).
    void downloadHandled(bool shown);

private slots:
    void splashDownloadFinished();

private:
    void startSplashDownload(const QByteArray& url);

    QLabel* m_picture = nullptr;
    QWidget* m_page = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    bool m_downloadStarted = false;
    QString m_downloadAddress;
};
