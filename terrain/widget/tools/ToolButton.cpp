/*
 * Clicks go to the tool registry, and its signals come back to set the check mark, so the mark
 * follows the registry's active tool and not the click. The constructor connects the three
 * listeners and the destructor takes them off again.
 */
#include "terrain/widget/tools/ToolButton.h"

#include "terrain/base/tools/ToolRegistry.h"

using tools::Tool;
using tools::ToolRegistry;

ToolButton::ToolButton(const QString& text, Tool* tool, QWidget* parent)
    : QPushButton(text, parent)
    , m_tool(tool)
{
    setCheckable(true);
    // Setting the check mark in code does not emit clicked, so the listeners cannot toggle the
    // tool again.
    connect(this, &QAbstractButton::clicked, this, &ToolButton::toggleTool);
    ToolRegistry& registry = ToolRegistry::instance();
    registry.toolActivated.connect(this, &ToolButton::onToolActivated);
    registry.toolDeactivated.connect(this, &ToolButton::onToolDeactivated);
    registry.toolRemoved.connect(this, &ToolButton::onToolRemoved);
    // The tool may already be active, and the signals tell only of later changes.
    checkState();
}

ToolButton::~ToolButton()
{
    ToolRegistry& registry = ToolRegistry::instance();
    registry.toolActivated.disconnect(this, &ToolButton::onToolActivated);
    registry.toolDeactivated.disconnect(this, &ToolButton::onToolDeactivated);
    registry.toolRemoved.disconnect(this, &ToolButton::onToolRemoved);
}

void ToolButton::toggleTool()
{
    ToolRegistry& registry = ToolRegistry::instance();
    if (m_tool && registry.activeTool == m_tool)
        registry.deactivate();
    else if (m_tool)
        registry.activate(m_tool);
    // A click toggles the check mark itself; the registry has the last word.
    checkState();
}

void ToolButton::checkState()
{
    // Without the null test, a button without a tool would show checked whenever the active tool
    // is null too.
    setChecked(m_tool && ToolRegistry::instance().activeTool == m_tool);
}

void ToolButton::onToolActivated(ToolRegistry*, Tool* tool)
{
    if (tool == m_tool)
        setChecked(true);
}

void ToolButton::onToolDeactivated(ToolRegistry*, Tool* tool)
{
    if (tool == m_tool)
        setChecked(false);
}

void ToolButton::onToolRemoved(ToolRegistry*, Tool* tool)
{
    if (tool != m_tool)
        return;
    m_tool = nullptr;
    setChecked(false);
}
