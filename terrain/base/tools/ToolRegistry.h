#pragma once
// The process-wide owner of the interactive tools, filed under their
// names, with at most one of them active. The registry forwards the
// signals of every registered tool as its own (toolActivated, ...), each
// with the registry and the tool the tool's signal carried.
//
//   ToolRegistry& tools = ToolRegistry::instance();
//   tools.add(new PathCreationTool(false));  // owned from here on
//   tools.activateByName("Pfad erstellen");  // deactivated first: the old tool
//   if (tools.activeTool) ...
//   tools.deactivate();
//
// Activating the active tool again runs the whole sequence: deactivated,
// then activated. Removing a tool deletes it; removing the active one
// deactivates it first. GUI thread only.

#include "foundation/NamedObjectList.h"
#include "terrain/base/tools/Tool.h"

#include <string>

namespace tools {

class ToolRegistry : public NamedObjectList<std::string, Tool> {
public:
    using RegistrySignal = Callback2<ToolRegistry*, Tool*>::Signal;

    // Constructed on first use, destroyed at process exit.
    static ToolRegistry& instance();

    ToolRegistry();
    ~ToolRegistry() override;

    // Registers the tool under its name and takes it over. A null tool, a
    // tool already registered, or one whose name is taken is refused
    // (false): it stays the caller's, no signal is connected or emitted.
    bool add(Tool* tool);
    // Deactivates the tool when it is the active one, emits toolRemoved and
    // deletes it. An unregistered tool or an index out of range is ignored.
    void remove(Tool* tool);
    void removeAt(int index);

    // The tool at the index becomes active (the active one is deactivated
    // first, also when it is the same); false for an index out of range,
    // which changes nothing.
    bool activateAt(int index);
    bool activate(Tool* tool);
    // False for an unknown name, which changes nothing.
    bool activateByName(const std::string& name);
    // Deactivates the active tool; nothing without one.
    void deactivate();

    // The active tool, or null.
    Tool* activeTool = nullptr;

    RegistrySignal toolAdded;
    RegistrySignal toolRemoved; // before the tool is deleted
    RegistrySignal toolActivated;
    RegistrySignal toolDeactivated;
    RegistrySignal toolChanged;
    RegistrySignal toolFinished;
    RegistrySignal toolActiveChanged;
    RegistrySignal toolCursorChanged;

private:
    void connectForwarders(Tool* tool);
    void disconnectForwarders(Tool* tool);
    void deactivateCurrent();
    void activateTool(Tool* tool);
    void forwardActivated(Tool* tool) { toolActivated.emit(this, tool); }
    void forwardDeactivated(Tool* tool) { toolDeactivated.emit(this, tool); }
    void forwardChanged(Tool* tool) { toolChanged.emit(this, tool); }
    void forwardFinished(Tool* tool) { toolFinished.emit(this, tool); }
    void forwardActiveChanged(Tool* tool) { toolActiveChanged.emit(this, tool); }
    void forwardCursorChanged(Tool* tool) { toolCursorChanged.emit(this, tool); }
};

} // namespace tools
