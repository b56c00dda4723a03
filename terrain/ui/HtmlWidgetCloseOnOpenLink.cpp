/*
 * Watches an HTML view and ends the application through a single-shot timer, which either a
 * matching address or a command notification starts.
 */
#include "terrain/ui/HtmlWidgetCloseOnOpenLink.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QTimer>

HtmlWidgetCloseOnOpenLink::HtmlWidgetCloseOnOpenLink(int delaySeconds, const std::string& pattern)
    : m_timer(new QTimer(this))
    , m_delaySeconds(delaySeconds)
    , m_pattern(pattern)
    , m_expression(QString::fromStdString(pattern))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &HtmlWidgetCloseOnOpenLink::closeViewer);
    if (!m_pattern.empty() && !m_expression.isValid())
        logging::error() << "HtmlWidgetCloseOnOpenLink: invalid pattern '" << m_pattern
                         << "': " << m_expression.errorString().toStdString();
}

void HtmlWidgetCloseOnOpenLink::beforeNavigate(const QString& address, bool& cancel)
{
    (void)cancel;
    if (m_pattern.empty() || !m_expression.isValid())
        return;
    // A match anywhere in the address is enough. Starting a running timer restarts it, so with a
    // delay of 5 the program ends 5000 ms after the latest start.
    if (m_expression.match(address).hasMatch())
        m_timer->start(m_delaySeconds * 1000);
}

void HtmlWidgetCloseOnOpenLink::commandNotification()
{
    // No pattern is consulted here.
    m_timer->start(m_delaySeconds * 1000);
}

void HtmlWidgetCloseOnOpenLink::closeViewer()
{
    QCoreApplication::exit(0);
}
