#include "terrain/base/TranslatableWidget.h"

#include <QEvent>
#include <QWidget>

bool TranslateEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        m_receiver->retranslate();
    return QObject::eventFilter(watched, event);
}

TranslatableWidget::TranslatableWidget(QWidget* widget)
    : m_filter(std::make_unique<TranslateEventFilter>(this))
{
    widget->installEventFilter(m_filter.get());
}

// The widget's list of filters holds guarded pointers: deleting the filter
// first (this base goes before the QWidget base) leaves nothing dangling.
TranslatableWidget::~TranslatableWidget() = default;
