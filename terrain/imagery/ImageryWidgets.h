#pragma once
// What the two imagery panels (the ortho images and the projected
// photographs) build alike; the search tab scrolls its forms the same way.
// GUI thread only.

#include <QString>

#include <string>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace imagery {

// The owner filled by a scroll area (no frame, no horizontal scroll bar,
// named scrollName) whose content grows with it; the layout of that content.
// The controls are taller than a short explorer: they scroll rather than
// being squeezed to slivers.
QVBoxLayout* scrollingContent(QWidget* owner, const QString& scrollName);

// The first button below parent that shows the text; nullptr when none does.
QPushButton* buttonWithText(const QWidget* parent, const QString& text);

// A file name of the engine (8-bit, the file system's encoding) as text.
QString fileText(const std::string& fileName);

} // namespace imagery
