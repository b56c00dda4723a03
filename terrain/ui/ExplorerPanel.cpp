/*
 * Stacks an optional picture, a tab widget and further widgets in one column and shares out the
 * height. The outer splitter divides the tabs from the lower splitter, which in turn divides the
 * widgets added below. The panel filters the events of those widgets: hiding the last visible one
 * gives its height to the tabs, showing one requests its size hint through setWidgetHeight.
 * Showing the panel divides the height anew by the configured ratio.
 */
#include "terrain/ui/ExplorerPanel.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "terrain/ui/CustomSplitter.h"
#include "terrain/ui/LabelImageUpdateJob.h"
#include "terrain/ui/TabContainerWidget.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

const ini_parameters::IniParameter<bool> toolboxTabWidget("EXPLORER_PANEL_TOOLBOX_TABWIDGET", false);
const ini_parameters::IniParameter<bool> multiRowTabWidget("EXPLORER_PANEL_MULTIROW_TABWIDGET", false);
const ini_parameters::IniParameter<std::string> panelImage("EXPLORER_PANEL_IMAGE");
const ini_parameters::IniParameter<float> heightRatio("EXPLORER_PANEL_HEIGHT_RELATIV", 0.5f);

} // namespace

ExplorerPanel::ExplorerPanel(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    if (toolboxTabWidget.get())
        m_tabWidget = new ToolboxWidget(nullptr);
    else
        m_tabWidget = new TabWidget(nullptr, multiRowTabWidget.get());
    m_tabWidget->setObjectName("tab_widget");
    m_tabWidget->setMinimumHeight(100);

    m_outerSplitter = new CustomSplitter(Qt::Vertical, this);
    m_lowerSplitter = new CustomSplitter(Qt::Vertical);
    m_outerSplitter->addWidget(m_tabWidget);
    m_outerSplitter->addWidget(m_lowerSplitter);

    if (ini_parameters::has(INIFile::instance(), panelImage)) {
        m_imageLabel = new QLabel(this);
        m_imageLabel->setAlignment(Qt::AlignCenter);
        setLabelImageWithUpdateJob(m_imageLabel, panelImage.get());
        m_layout->addWidget(m_imageLabel);
    }
    m_layout->addWidget(m_outerSplitter);
}

void ExplorerPanel::addLowerWidget(QWidget* widget)
{
    m_lowerSplitter->addWidget(widget);
    widget->installEventFilter(this);
}

void ExplorerPanel::addLowerWidgetWithRatio(QWidget* widget)
{
    addLowerWidget(widget);
    divideByRatio();
}

QList<int> ExplorerPanel::ratioSizes(int height, double ratio)
{
    // Both shares are truncated: 301 at a ratio of 0.5 gives 150 and 150. QSplitter spreads the
    // missing pixel itself, as setSizes does not change its overall size.
    return { int(ratio * height), int(height - ratio * height) };
}

void ExplorerPanel::divideByRatio()
{
    // Nothing to show below the tabs: they take the whole height rather than
    // leave an empty share.
    bool lowerShown = false;
    // isHidden() is true only for an explicitly hidden widget. isVisible() would also be false
    // while the panel itself is not on screen, and the lower part would then get no share.
    for (int i = 0; i < m_lowerSplitter->count(); ++i)
        lowerShown = lowerShown || !m_lowerSplitter->widget(i)->isHidden();
    if (!lowerShown) {
        m_outerSplitter->setSizes({ height(), 0 });
        return;
    }
    m_outerSplitter->setSizes(ratioSizes(height(), heightRatio.get()));
}

QList<int> ExplorerPanel::redistributedSizes(const QList<int>& sizes, int index, int height)
{
    const int n = sizes.size();
    if (n < 2 || index < 0 || index >= n)
        return sizes;
    // What the widget gives up is spread over the others, with the remainder going one pixel each
    // to the first of them. For sizes 300, 200, 101, index 2 and height 50 the difference is 51,
    // the share 25 and the remainder 1, which gives 326, 225, 50.
    const int difference = sizes[index] - height;
    const int share = difference / (n - 1);
    int remainder = difference % (n - 1);
    QList<int> result;
    for (int i = 0; i < n; ++i) {
        if (i == index) {
            result.append(height);
            continue;
        }
        int size = sizes[i] + share;
        if (remainder > 0) {
            ++size;
            --remainder;
        }
        result.append(size);
    }
    return result;
}

void ExplorerPanel::setWidgetHeight(QWidget* widget, int height)
{
    CustomSplitter* target = m_outerSplitter;
    QWidget* item = widget;
    const int lowerIndex = m_lowerSplitter->indexOf(widget);
    // A widget that takes up the whole lower splitter has no neighbour there to trade height with.
    // The lower splitter as a whole is then resized against the tabs.
    if (lowerIndex >= 0) {
        if (m_lowerSplitter->sizes().value(lowerIndex) != m_lowerSplitter->height())
            target = m_lowerSplitter;
        else
            item = m_lowerSplitter; // the widget fills the lower splitter
    }
    const int index = target->indexOf(item);
    if (index < 0)
        return;
    target->setSizes(redistributedSizes(target->sizes(), index, height));
}

void ExplorerPanel::setTabWidgetVisibility(bool visible)
{
    m_tabWidget->setVisible(visible);
}

void ExplorerPanel::lowerWidgetHidden(QWidget* widget)
{
    const QList<int> sizes = m_lowerSplitter->sizes();
    int visibleOthers = 0;
    int rest = 0;
    for (int i = 0; i < m_lowerSplitter->count(); ++i) {
        QWidget* w = m_lowerSplitter->widget(i);
        if (w != widget && w->isVisible())
            visibleOthers += sizes.value(i);
        else
            rest += sizes.value(i);
    }
    // With 300 for the tabs and 200 for a lower part whose only widget goes away, rest is 200 and
    // the outer sizes become 500 and 0.
    if (m_lowerSplitter->count() != 0 && visibleOthers != 0)
        return;
    // Nothing stays visible below the tabs: the tabs take its height.
    const QList<int> outer = m_outerSplitter->sizes();
    const int lower = m_outerSplitter->indexOf(m_lowerSplitter);
    const int others = outer.size() - 1;
    QList<int> result;
    for (int i = 0; i < outer.size(); ++i)
        result.append(i == lower ? 0 : outer[i] + (others > 0 ? rest / others : 0));
    m_outerSplitter->setSizes(result);
}

bool ExplorerPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::Hide:
        lowerWidgetHidden(widget);
        break;
    case QEvent::Show:
        setWidgetHeight(widget, widget->sizeHint().height());
        break;
    case QEvent::Resize: {
        auto* resize = static_cast<QResizeEvent*>(event);
        // The old height is -1 when there was no valid size before, so a widget that starts out at
        // height 0 is not hidden.
        if (widget->property("HideWidgetOnMinimize").toBool() && resize->size().height() == 0
            && resize->oldSize().height() >= 0)
            widget->hide();
        break;
    }
    default:
        break;
    }
    // The panel only observes; the widget still handles the event itself.
    return false;
}

void ExplorerPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT hidden();
}

void ExplorerPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Hiding the panel also sends Hide to its lower widgets, which can collapse the lower part, so
    // the ratio is applied at the next show. A spontaneous show comes from the window system, as
    // when a minimised window is restored, and does not reset the split.
    if (!event->spontaneous())
        divideByRatio();
}

void ExplorerPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() > 0 && event->size().width() == 0)
        hide();
}
