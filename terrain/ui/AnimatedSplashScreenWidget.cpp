/*
 * Builds the splash window from the settings, with either a web page or a picture as its content,
 * plus a progress bar and a status label. prefetchPictures can decode the picture files on another
 * thread beforehand; the constructor collects them through loadSplashPixmap, which may also start
 * a download whose answer swaps the picture later. From then on event() drives the window, taking
 * posted text, progress and dispose events on the GUI thread. With the fixed progress placement
 * the bar and label are outside the layout, so placeProgressDisplay must run again after the
 * window changes size.
 */
#include "terrain/ui/AnimatedSplashScreenWidget.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <future>
#include <map>
#include <utility>

namespace {

const ini_parameters::IniParameter<std::string> splashScreenKey("SPLASH_SCREEN", "splash_voskletvis.png");
const ini_parameters::IniParameter<std::string> altSplashScreenKey("ALT_SPLASH_SCREEN", "splashscreen_generic.jpg");
const ini_parameters::IniParameter<std::string> splashFallbackKey("SPLASH_SCREEN_FALLBACK", "splashscreen_generic.jpg");
const ini_parameters::IniParameter<std::string> splashUrlKey("SPLASH_SCREEN_URL");
const ini_parameters::IniParameter<bool> splashIgnoreUrlKey("SPLASH_SCREEN_IGNORE_URL", true);
const ini_parameters::IniParameter<unsigned> splashWidthKey("SPLASH_SCREEN_WIDTH", 400u);
const ini_parameters::IniParameter<unsigned> splashHeightKey("SPLASH_SCREEN_HEIGHT", 300u);
const ini_parameters::IniParameter<std::string> splashTextColourKey(
    "SPLASH_SCREEN_PROGRESS_DISPLAY_TEXT_COLOR", "#FFFFFF");
const ini_parameters::IniParameter<std::string> splashBackgroundColourKey(
    "SPLASH_SCREEN_PROGRESS_DISPLAY_BACKGROUND_COLOR", "#000000");
const ini_parameters::IniParameter<int> progressWidthKey("SPLASH_SCREEN_PROGRESS_DISPLAY_WIDTH", 0);
const ini_parameters::IniParameter<int> progressHeightKey("SPLASH_SCREEN_PROGRESS_DISPLAY_HEIGHT", 0);
const ini_parameters::IniParameter<int> progressBottomKey("SPLASH_SCREEN_PROGRESS_DISPLAY_BOTTOM_DISTANCE", 0);
const ini_parameters::IniParameter<int> progressHorizontalKey(
    "SPLASH_SCREEN_PROGRESS_DISPLAY_HORIZONTICAL_DISTANCE", 0);

bool isHttpAddress(const std::string& text)
{
    return text.compare(0, 7, "http://") == 0;
}

// The text after the last path separator (either kind).
std::string fileNamePart(const std::string& entry)
{
    // "maps/start\\logo.png" gives "logo.png"; a text that ends in a separator gives an empty
    // name.
    const std::size_t slash = entry.find_last_of("/\\");
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

// The splash picture's files decoded by prefetchPictures, until the
// splash screen's construction takes them (GUI thread only).
std::future<std::map<std::string, QImage>>& picturePrefetch()
{
    // valid() on this future tells whether a prefetch is waiting to be collected. Because it comes
    // from std::async, destroying it uncollected at process exit waits for the thread to finish.
    static std::future<std::map<std::string, QImage>> prefetch;
    return prefetch;
}

QImage splashImage(const std::string& name)
{
    QImage image = ImageLoader::loadImage(name);
    // Premultiplied ARGB is the format Qt's raster painting handles fastest, and converting here
    // lets the prefetch thread bear that cost. A null image is passed on as it is, so callers can
    // test for it.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The picture under name as the splash screen shows it (null when it cannot
// be read): the prefetched one, or read now.
QImage splashPicture(const std::map<std::string, QImage>& prefetched, const std::string& name)
{
    const auto found = prefetched.find(name);
    // A prefetched null image counts as found, so a file that could not be read is not tried a
    // second time.
    return found != prefetched.end() ? found->second : splashImage(name);
}

bool showsPage(const INIFile& store)
{
    // The ignore setting defaults to true, so an address alone does not switch to page mode; the
    // setting has to be turned off as well.
    return ini_parameters::has(store, splashUrlKey) && !ini_parameters::get(store, splashIgnoreUrlKey);
}

// The files the picture may come from, in the order loadSplashPixmap tries
// them (an address is not a file).
std::vector<std::string> splashEntries(const INIFile& store)
{
    std::vector<std::string> entries;
    // The indexed list takes precedence over the single key. With neither present the list stays
    // empty, and loadSplashPixmap goes straight to the fallback picture.
    if (store.hasIndexedKey(splashScreenKey.key()))
        entries = ini_parameters::getParameterList(store, splashScreenKey, std::string(), 0);
    else if (ini_parameters::has(store, splashScreenKey))
        entries.push_back(splashScreenKey.get(store));
    return entries;
}

void setDisplayColours(QWidget* widget, const QColor& text, const QColor& background)
{
    QPalette palette = widget->palette();
    // All three groups are set so that the colours stay the same when the window is inactive or
    // disabled. The Window colour shows only where the widget fills its background, which the
    // constructor turns on in page mode alone.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Window, background);
    }
    widget->setPalette(palette);
}

} // namespace

AnimatedSplashScreenWidget::AnimatedSplashScreenWidget(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen)
{
    const INIFile& store = INIFile::instance();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const int width = int(ini_parameters::get(store, splashWidthKey));
    const int height = int(ini_parameters::get(store, splashHeightKey));

    QWidget* content = nullptr;
    bool fillBackground = false;
    if (showsPage(store)) {
        shp::SHPAbstractHtmlWidget* page = shp::createHtmlWidget(this);
        page->displayPage(QString::fromStdString(splashUrlKey.get(store)));
        layout->addWidget(page);
        page->setFixedSize(width, height);
        m_page = page;
        content = page;
        fillBackground = true;
    } else {
        m_picture = new QLabel(this);
        const QPixmap pixmap = loadSplashPixmap();
        if (!pixmap.isNull()) {
            m_picture->setPixmap(pixmap);
            m_picture->setFixedSize(pixmap.size());
        } else {
            m_picture->setFixedSize(width, height);
        }
        layout->addWidget(m_picture);
        content = m_picture;
    }

    // Being children of the content, the bar and label lie over the picture or page. In the row
    // layout below, adding the row to the window's layout makes them children of the window
    // instead.
    m_progress = new QProgressBar(content);
    m_progress->setRange(0, 1000);
    m_progress->setMinimumWidth(200);
    m_status = new QLabel(content);
    m_progress->setAutoFillBackground(fillBackground);
    m_status->setAutoFillBackground(fillBackground);
    const QColor text(QString::fromStdString(splashTextColourKey.get(store)));
    const QColor background(QString::fromStdString(splashBackgroundColourKey.get(store)));
    setDisplayColours(m_status, text, background);
    setDisplayColours(m_progress, text, background);
    // Starts in the busy state, since no progress has been reported yet.
    showProgress(1.0f);

    // For the fixed placement nothing is laid out here: the window has no final size yet, so the
    // Show event does the placing.
    if (!hasFixedProgressDisplay()) {
        layout->addSpacing(10);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(m_progress, 0, Qt::AlignCenter);
        row->addSpacing(20);
        row->addWidget(m_status, 0, Qt::AlignCenter);
        row->addStretch();
        layout->addLayout(row);
    }
}

AnimatedSplashScreenWidget::~AnimatedSplashScreenWidget() = default;

bool AnimatedSplashScreenWidget::hasFixedProgressDisplay()
{
    const INIFile& store = INIFile::instance();
    return ini_parameters::get(store, progressWidthKey) > 0 && ini_parameters::get(store, progressHeightKey) > 0;
}

void AnimatedSplashScreenWidget::prefetchPictures()
{
    const INIFile& store = INIFile::instance();
    // A second call keeps the prefetch that is still waiting, and page mode needs no picture.
    if (picturePrefetch().valid() || showsPage(store))
        return;
    std::vector<std::string> names;
    for (const std::string& entry : splashEntries(store)) {
        // These are the names loadSplashPixmap looks up later. A name missing from this list would
        // still work, but would be read on the GUI thread.
        names.push_back(fileNamePart(entry));
        names.push_back(entry);
    }
    const std::string alternative = altSplashScreenKey.get(store);
    if (!isHttpAddress(alternative))
        names.push_back(alternative);
    names.push_back(splashFallbackKey.get(store));
    // The thread gets its own copy of the names because this function returns before it finishes.
    // It makes QImage objects, which may be used off the GUI thread; the QPixmap conversion waits
    // for loadSplashPixmap.
    picturePrefetch() = std::async(std::launch::async, [names] {
        // Each file once; an address or a missing file is a null image, as
        // when it is read at the construction.
        std::map<std::string, QImage> images;
        for (const std::string& name : names)
            if (!images.count(name))
                images.emplace(name, isHttpAddress(name) ? QImage() : splashImage(name));
        return images;
    });
}

QPixmap AnimatedSplashScreenWidget::loadSplashPixmap()
{
    const INIFile& store = INIFile::instance();
    const std::vector<std::string> entries = splashEntries(store);
    std::map<std::string, QImage> prefetched;
    if (picturePrefetch().valid())
        prefetched = picturePrefetch().get();

    // Started before the loop so that the first entry's address takes the window's single download
    // ahead of an alternative's address.
    if (!entries.empty() && isHttpAddress(entries.front()))
        startSplashDownload(QByteArray::fromStdString(entries.front()));

    QList<QPixmap> candidates;
    for (const std::string& entry : entries) {
        // For an address this is its last path part, so a local file of that name can stand in
        // until the download arrives.
        QImage image = splashPicture(prefetched, fileNamePart(entry));
        if (image.isNull())
            image = splashPicture(prefetched, entry);
        if (image.isNull()) {
            // The alternative takes the place of the entry that failed. With a missing first
            // entry, a readable alternative and a readable second entry, the candidates are
            // alternative, second entry, and the alternative is shown.
            const std::string alternative = altSplashScreenKey.get(store);
            if (isHttpAddress(alternative)) {
                if (!m_downloadStarted)
                    startSplashDownload(QByteArray::fromStdString(alternative));
            } else {
                image = splashPicture(prefetched, alternative);
            }
        }
        if (!image.isNull())
            candidates << QPixmap::fromImage(image);
    }
    // Reached with no candidates also when a download is under way, so the fallback is what the
    // user sees until the answer comes.
    if (candidates.isEmpty()) {
        const QImage image = splashPicture(prefetched, splashFallbackKey.get(store));
        if (!image.isNull())
            candidates << QPixmap::fromImage(image);
    }
    return candidates.isEmpty() ? QPixmap() : candidates.front();
}

void AnimatedSplashScreenWidget::startSplashDownload(const QByteArray& url)
{
    m_downloadStarted = true;
    m_downloadAddress = QString::fromUtf8(url);
    // The manager is a child of the window and owns the reply, so closing down the window also
    // ends a running download.
    m_network = new QNetworkAccessManager(this);
    m_reply = m_network->get(QNetworkRequest(QUrl::fromEncoded(url)));
    connect(m_reply, &QNetworkReply::finished, this, &AnimatedSplashScreenWidget::splashDownloadFinished);
}

void AnimatedSplashScreenWidget::splashDownloadFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    // The reply is still emitting its finished signal here, so it must not be deleted directly.
    reply->deleteLater();
    // An error answer (its body is an error page) changes nothing either.
    const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // Empty bytes decode to a null image, so a failed request and an undecodable answer share the
    // branch below, which leaves the current picture in place.
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || !m_picture) {
        logging::message() << "the splash picture '" << m_downloadAddress.toStdString() << "' was not shown";
        Q_EMIT downloadHandled(false);
        return;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_picture->setPixmap(QPixmap::fromImage(image));
    m_picture->setFixedSize(image.size());
    // The window keeps its centre. It is the picture's size where the
    // progress display lies over the picture, and the picture plus the row
    // below it otherwise.
    const QRect frame = geometry();
    // The layout must take in the label's new fixed size first, or adjustSize would work from the
    // old size hint.
    layout()->activate();
    adjustSize();
    const QSize size = this->size();
    // QRect::right() is left + width - 1, hence the + 1. A window 400 wide at 100 has right 499;
    // at a new width of 600 it moves to 100 + (399 - 600 + 1) / 2 = 0, and the centre stays at
    // 300.
    const int left = frame.left() + (frame.right() - frame.left() - size.width() + 1) / 2;
    const int top = frame.top() + (frame.bottom() - frame.top() - size.height() + 1) / 2;
    move(left, top);
    if (hasFixedProgressDisplay())
        placeProgressDisplay();
    Q_EMIT downloadHandled(true);
}

void AnimatedSplashScreenWidget::placeProgressDisplay()
{
    const INIFile& store = INIFile::instance();
    const int pw = ini_parameters::get(store, progressWidthKey);
    const int ph = ini_parameters::get(store, progressHeightKey);
    const int bd = ini_parameters::get(store, progressBottomKey);
    const int hd = ini_parameters::get(store, progressHorizontalKey);
    const int w = width();
    const int h = height();
    // The bar ends hd pixels left of the window's middle and the label starts hd right of it, both
    // bd above the bottom. In a 400x300 window with pw 150, ph 20, bd 10 and hd 5, the bar lies at
    // x 45, y 270.
    m_progress->setGeometry(w / 2 - hd - pw, h - bd - ph, pw, ph);
    const int labelLeft = w / 2 + hd;
    // This is the last column of the label, so its width needs the + 1. With the same numbers the
    // label runs from 205 to 394 and is 190 wide.
    const int labelRight = 2 * (w / 2) - 6;
    m_status->setGeometry(labelLeft, h - bd - ph, labelRight - labelLeft + 1, ph);
}

void AnimatedSplashScreenWidget::showProgress(float progress)
{
    if (progress >= 1.0f) {
        // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
        // share, so the text is hidden too.
        m_progress->setMinimum(0);
        m_progress->setMaximum(0);
        m_progress->reset();
        m_progress->setTextVisible(false);
    } else {
        m_progress->setMinimum(0);
        // The range has to be restored before setValue, as the busy state leaves it at 0 to 0. A
        // progress of 0.25 becomes 250 of 1000.
        m_progress->setMaximum(1000);
        m_progress->setValue(int(progress * 1000.0f));
        m_progress->setTextVisible(true);
    }
}

bool AnimatedSplashScreenWidget::event(QEvent* event)
{
    // The posted event types are not named enumerators of QEvent::Type, so the switch works on
    // int. The casts below rely on these numbers being used for these event classes alone.
    switch (int(event->type())) {
    case QEvent::Show: {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen the window's own size stands in, which puts it at (0, 0).
        const QSize area = screen ? screen->availableGeometry().size() : QSize(width(), height());
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
        // By the time of the Show event the window has its size, which the fixed placement is
        // computed from.
        if (hasFixedProgressDisplay())
            placeProgressDisplay();
        break;
    }
    case AnimatedSplashScreenTextEvent::kType: {
        const auto* text = static_cast<AnimatedSplashScreenTextEvent*>(event);
        m_status->setText(text->text);
        QPalette palette = m_status->palette();
        for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            palette.setColor(group, QPalette::Text, text->colour);
        m_status->setPalette(palette);
        const QFontMetrics metrics(m_status->font());
        // The widest line of the text.
        int textWidth = 0;
        for (const QString& line : text->text.split(QLatin1Char('\n')))
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        const QRect frame = m_status->geometry();
        // The minimum width makes the layout respect the text, and setGeometry applies it at once
        // where no layout manages the label. The label can also become narrower again with a
        // shorter text.
        m_status->setMinimumWidth(textWidth + 2);
        m_status->setGeometry(frame.left(), frame.top(), textWidth + 2, frame.height());
        // Below the picture the row may need a wider window: it grows
        // around its centre.
        if (!hasFixedProgressDisplay() && layout()) {
            layout()->activate();
            // expandedTo keeps the window from shrinking when a shorter text follows a long one.
            const QSize wanted = sizeHint().expandedTo(size());
            if (wanted != size()) {
                // Read before resize, which keeps the top left corner and so shifts the centre.
                const QPoint centre = geometry().center();
                resize(wanted);
                move(centre.x() - wanted.width() / 2, centre.y() - wanted.height() / 2);
            }
        }
        break;
    }
    case AnimatedSplashScreenProgressEvent::kType:
        showProgress(static_cast<AnimatedSplashScreenProgressEvent*>(event)->progress);
        break;
    case AnimatedSplashScreenDisposeEvent::kType:
        // The window is only hidden; deleting it is left to its owner.
        hide();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
