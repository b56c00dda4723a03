#include "terrain/base/ThreadSafeMessages.h"
#include "terrain/base/BaseKeys.h"
#include "terrain/base/DialogHooks.h"

#include "terrain/base/DialogHooks.h"

#include "foundation/ConfigLookup.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>

#include <atomic>

namespace {

std::atomic<ThreadSafeMessages*> g_instance { nullptr };
std::atomic<int> g_eventType { QEvent::None };

} // namespace

ThreadSafeMessageEvent::ThreadSafeMessageEvent(const QString& title_, const QString& text_, int balloonTime_)
    : QEvent(ThreadSafeMessages::eventType())
    , title(title_)
    , text(text_)
    , balloonTime(balloonTime_)
{
}

void ThreadSafeMessages::install()
{
    if (g_instance.load())
        return;
    g_eventType.store(QEvent::registerEventType());
    // Lives until the process ends, like the application it serves.
    g_instance.store(new ThreadSafeMessages);
}

void ThreadSafeMessages::uninstall()
{
    // Messages still queued for the object go with it.
    delete g_instance.exchange(nullptr);
    g_eventType.store(QEvent::None);
}

ThreadSafeMessages* ThreadSafeMessages::instance()
{
    return g_instance.load();
}

QEvent::Type ThreadSafeMessages::eventType()
{
    return static_cast<QEvent::Type>(g_eventType.load());
}

ThreadSafeMessages::ThreadSafeMessages()
{
    setObjectName(QStringLiteral("ThreadSafeMessages"));
}

QSystemTrayIcon* ThreadSafeMessages::trayIcon()
{
    if (!m_trayIcon) {
        m_trayIcon = new QSystemTrayIcon(this);
        m_trayIcon->setIcon(ImageLoader::loadIcon(keys::windowIcon.get()));
        m_trayIcon->hide();
    }
    return m_trayIcon;
}

void ThreadSafeMessages::post(const QString& title, const QString& text, int balloonTime)
{
    ThreadSafeMessages* target = instance();
    if (!target) {
        logging::error() << "ThreadSafeMessages::post: not installed; message dropped: " << title.toStdString();
        return;
    }
    // From another thread the message crosses over through our own
    // handover (made with the object, on the GUI thread), where it is
    // posted: never through Qt's queue of posted events from a worker.
    target->m_handover.post([target, title, text, balloonTime] {
        QCoreApplication::postEvent(target, new ThreadSafeMessageEvent(title, text, balloonTime));
    });
}

void ThreadSafeMessages::postInformation(const QString& title, const QString& text)
{
    post(title, text, 0);
}

bool ThreadSafeMessages::isOpenableLink(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void ThreadSafeMessages::linkActivated(const QString& url)
{
    const QUrl link(url, QUrl::StrictMode);
    if (!isOpenableLink(link)) {
        logging::warning(logging::Normal)
            << "ThreadSafeMessages: link not opened (only http and https): " << link.scheme().toStdString();
        return;
    }
    openExternalUrl(link);
}

bool ThreadSafeMessages::event(QEvent* event)
{
    if (event->type() != eventType() || eventType() == QEvent::None)
        return QObject::event(event);
    const auto& message = static_cast<const ThreadSafeMessageEvent&>(*event);
    if (message.balloonTime != 0 && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        QSystemTrayIcon* tray = trayIcon();
        tray->show(); // stays visible afterwards
        tray->showMessage(message.title, message.text, QSystemTrayIcon::Information, message.balloonTime);
    } else {
        // No tray on this desktop: a balloon becomes a box.
        showBox(message);
    }
    return QObject::event(event);
}

void ThreadSafeMessages::showBox(const ThreadSafeMessageEvent& message)
{
    QMessageBox box(QMessageBox::Information, message.title, message.text, QMessageBox::Ok);
    if (QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // Links go through linkActivated (which checks them) and close the box.
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(label->textInteractionFlags() | Qt::LinksAccessibleByMouse);
        connect(label, &QLabel::linkActivated, this, &ThreadSafeMessages::linkActivated);
        connect(label, &QLabel::linkActivated, &box, &QMessageBox::accept);
    }
    // Through the program's dialog runner, which its own tests answer.
    if (dialogHooks().runDialog)
        dialogHooks().runDialog(box);
    else
        box.exec();
}
