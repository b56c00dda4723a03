/*
 * Owns the registered tools and runs the switch between them: the old tool's deactivated signal,
 * its deactivate(), then the new tool's activated signal and its activate(). The ways to activate
 * a tool all end in deactivateCurrent() and activateTool(), which keep activeTool in step. While a
 * tool is registered, the forwarders repeat its signals as the registry's own, so the order of
 * connecting, emitting and deleting decides what listeners hear.
 */
#include "terrain/base/tools/ToolRegistry.h"

namespace tools {

ToolRegistry& ToolRegistry::instance()
{
    static ToolRegistry registry;
    return registry;
}

ToolRegistry::ToolRegistry()
    : NamedObjectList<std::string, Tool>(true)
{
}

ToolRegistry::~ToolRegistry()
{
    // The tools go with the list; nobody hears from them any more.
    activeTool = nullptr;
    for (Tool* tool : items())
        disconnectForwarders(tool);
}

bool ToolRegistry::add(Tool* tool)
{
    if (!tool || indexOf(tool) >= 0 || find(tool->name()))
        return false;
    // Filed before the forwarders are connected, so a refused tool keeps no link to the registry.
    if (!NamedObjectList<std::string, Tool>::add(tool->name(), tool))
        return false;
    connectForwarders(tool);
    toolAdded.emit(this, tool);
    return true;
}

void ToolRegistry::connectForwarders(Tool* tool)
{
    tool->activated.connect(this, &ToolRegistry::forwardActivated);
    tool->deactivated.connect(this, &ToolRegistry::forwardDeactivated);
    tool->changed.connect(this, &ToolRegistry::forwardChanged);
    tool->finished.connect(this, &ToolRegistry::forwardFinished);
    tool->activeChanged.connect(this, &ToolRegistry::forwardActiveChanged);
    tool->cursorChanged.connect(this, &ToolRegistry::forwardCursorChanged);
}

void ToolRegistry::disconnectForwarders(Tool* tool)
{
    tool->activated.disconnect(this, &ToolRegistry::forwardActivated);
    tool->deactivated.disconnect(this, &ToolRegistry::forwardDeactivated);
    tool->changed.disconnect(this, &ToolRegistry::forwardChanged);
    tool->finished.disconnect(this, &ToolRegistry::forwardFinished);
    tool->activeChanged.disconnect(this, &ToolRegistry::forwardActiveChanged);
    tool->cursorChanged.disconnect(this, &ToolRegistry::forwardCursorChanged);
}

void ToolRegistry::removeAt(int index)
{
    Tool* tool = at(index);
    if (!tool)
        return;
    // A deleted tool must not stay the active one.
    if (tool == activeTool)
        deactivate();
    // Listeners told of the deactivation may have changed the list, so the position is looked up
    // again and a tool already gone is left alone.
    index = indexOf(tool);
    if (index < 0)
        return;
    // Cut off before the deletion, so nothing the tool emits while being destroyed is forwarded;
    // toolRemoved still goes out while the tool exists.
    disconnectForwarders(tool);
    toolRemoved.emit(this, tool);
    NamedObjectList<std::string, Tool>::removeAt(indexOf(tool));
}

void ToolRegistry::remove(Tool* tool)
{
    const int index = indexOf(tool);
    if (index >= 0)
        removeAt(index);
}

void ToolRegistry::deactivateCurrent()
{
    Tool* tool = activeTool;
    if (!tool)
        return;
    // Listeners of toolDeactivated still see the tool as the active one.
    tool->deactivated.emit(tool);
    tool->deactivate();
    // Cleared last, so activeTool still names the tool while its deactivate() runs.
    activeTool = nullptr;
}

void ToolRegistry::activateTool(Tool* tool)
{
    activeTool = tool;
    // Listeners of toolActivated already see the new active tool.
    tool->activated.emit(tool);
    tool->activate();
}

bool ToolRegistry::activateAt(int index)
{
    // Tested before anything is deactivated, so a bad index leaves the active tool running.
    if (index < 0 || index >= count())
        return false;
    Tool* tool = at(index);
    deactivateCurrent();
    if (!tool)
        return false;
    activateTool(tool);
    return true;
}

bool ToolRegistry::activate(Tool* tool)
{
    // An unregistered tool gives a negative index, which activateAt refuses.
    return activateAt(indexOf(tool));
}

bool ToolRegistry::activateByName(const std::string& name)
{
    Tool* tool = find(name);
    if (!tool)
        return false;
    deactivateCurrent();
    activateTool(tool);
    return true;
}

void ToolRegistry::deactivate()
{
    deactivateCurrent();
}

} // namespace tools
