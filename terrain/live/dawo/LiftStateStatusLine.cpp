/*
 * Collects failed service requests and shows them as one label, one sentence per line. The stored
 * failures are the source: adding one or changing the language rebuilds the whole text from them,
 * so label and tooltip agree.
 */
#include "terrain/live/dawo/LiftStateStatusLine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPalette>
#include <QStringList>

namespace dawo {

LiftStateStatusLine::LiftStateStatusLine(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("liftStateStatus"));
    // Plain text keeps an address that contains markup characters from being read as rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Said in the colour of a warning, on the panel's own background.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(0xa0, 0x10, 0x10));
    setPalette(colours);
    hide();
}

QString LiftStateStatusLine::sentence(const FacilityFailure& failure)
{
    return QCoreApplication::translate("LiftStateStatusLine", "Lift- und Pistenstatus: %1")
        .arg(serviceFailureText(failure.kind, failure.url, failure.timeoutSeconds));
}

void LiftStateStatusLine::addFailure(const FacilityFailure& failure)
{
    m_failures.push_back(failure);
    tell();
    show();
}

void LiftStateStatusLine::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Qt sends this event after a translator change; with no failures there is nothing to retell
    // and the line stays hidden.
    if (event->type() == QEvent::LanguageChange && !m_failures.empty())
        tell();
}

void LiftStateStatusLine::tell()
{
    QStringList lines;
    for (const FacilityFailure& failure : m_failures)
        lines << sentence(failure);
    const QString text = lines.join(QLatin1Char('\n'));
    setText(text);
    setToolTip(text);
}

} // namespace dawo
