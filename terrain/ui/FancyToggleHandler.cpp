/*
 * Keeps a button and a set of shape list layers in step in both directions, looking the layers up
 * by path at each call. m_updating marks the direction from layers to button, so the toggled
 * signal it causes does not write back to the layers.
 */
#include "terrain/ui/FancyToggleHandler.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include <QAbstractButton>

FancyToggleHandler::FancyToggleHandler(
    shp::SHPWidget* shapeWidget, QAbstractButton* button, QStringList paths, QObject* parent)
    : QObject(parent)
    , m_shapeWidget(shapeWidget)
    , m_button(button)
    , m_paths(std::move(paths))
{
}

void FancyToggleHandler::setChecked(bool checked)
{
    shp::SHPListView* list = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    if (m_updating || !list)
        return;
    for (const QString& path : m_paths) {
        auto* item = dynamic_cast<shp::SHPListItem*>(shp::findListItem(list, path));
        if (item && item->isCheckItem())
            item->setOn(checked);
    }
    list->viewport()->update();
}

void FancyToggleHandler::evaluateCheckedShapes()
{
    shp::SHPListView* list = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    bool allOn = true;
    // A path without an item, or with one that has no check box, does not count against the
    // button.
    for (const QString& path : m_paths) {
        auto* item = list ? dynamic_cast<shp::SHPListItem*>(shp::findListItem(list, path)) : nullptr;
        if (item && item->isCheckItem() && !item->isOn())
            allOn = false;
    }
    if (!m_button || m_button->isChecked() == allOn)
        return;
    m_updating = true;
    m_button->setChecked(allOn);
    m_updating = false;
}
