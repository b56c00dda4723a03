#pragma once
// A checkable push button bound to one tool of the process-wide registry:
// a click activates the tool, or deactivates it when it is the active one,
// and the button is checked exactly while its tool is active, however the
// tool was activated.
//
//   auto* button = new ToolButton(tr("Messen"), tool, panel);
//
// The tool is not owned; when the registry removes it the button forgets
// it. GUI thread only.

#include <QPushButton>

namespace tools {
class Tool;
class ToolRegistry;
} // namespace tools

class ToolButton : public QPushButton {
    Q_OBJECT
public:
    ToolButton(const QString& text, tools::Tool* tool, QWidget* parent = nullptr);
    ~ToolButton() override;

    tools::Tool* tool() const { return m_tool; }

    // Registry listeners: check or uncheck when the tool is the bound one.
    void onToolActivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void onToolDeactivated(tools::ToolRegistry* registry, tools::Tool* tool);

public Q_SLOTS:
    void toggleTool();
    void checkState();

private:
    void onToolRemoved(tools::ToolRegistry* registry, tools::Tool* tool);

    tools::Tool* m_tool;
};
