#pragma once
// The text syntax of the on-screen panel's buttons and sliders, one string
// per button or slider of a mode's <MODE>/BUTTON and <MODE>/SLIDER lists.
// The elements are found anywhere in the string (case-sensitive); the first
// match of each counts:
//
//   button  Axis: 3                  movement button 0-11 or record button
//                                    12-19 (button id - 12 of the record)
//           Box: [x1, y1], [x2, y2]  rectangle; or
//           Circle: [cx, cy], r      the ellipse in the square of side 2r; or
//           Polygon: [x, y], ...     every bracketed pair of the string
//           ToolTip: "text"
//           Action: NORTHING         a controller action, with an optional
//                                    parameter: FLYTO(Summit)
//           NavGroup / toggle        an action button that shows its
//                                    checked state (NavGroup: exclusively)
//   slider  Axis: 2  Horizontal: [x1, y1], [x2, y2]  (or Vertical:)
//           Invert: true   Speed: 2.5
//
// Panel descriptions travel with the configuration, which a map server may
// send: every number is bounded before anything is sized by it, button ids
// above 19 and buttons that name neither an id nor an action are refused
// with a reason, and a slider's axis must be one of the record's seven.
//
// Pure text work (QtCore only), shared by the panel and its fuzz target.

#include <string>
#include <utility>
#include <vector>

class QString;

namespace pushbuttons {

// Panel coordinates and radii above this are refused: nothing on a screen
// is that large, and a region of that size costs memory in proportion.
constexpr int kMaxCoordinate = 16384;
// Polygon vertices beyond this are refused.
constexpr int kMaxPolygonVertices = 1024;
// Movement buttons 0-11, record buttons 12-19.
constexpr int kMovementButtons = 12;
constexpr int kMaxButtonId = 19;
constexpr int kRecordAxes = 7;

struct ButtonDescription {
    enum class Shape { Rectangle, Ellipse, Polygon };
    // -1 when the description has no id.
    int id = -1;
    Shape shape = Shape::Rectangle;
    // The rectangle, or the square around the ellipse.
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::pair<int, int>> vertices;
    bool hasToolTip = false;
    std::string toolTip;
    // Empty for a movement or record button; else the action name with its
    // optional parameter ("FLYTO(Summit)") and the action's id.
    std::string actionText;
    int actionId = -1;
    bool navGroup = false;
    bool toggle = false;
};

struct SliderDescription {
    int axis = 0;
    bool horizontal = true;
    int x = 0, y = 0, width = 0, height = 0;
    bool invert = false;
    // Negated for vertical sliders.
    float speed = 1.0f;
};

// The outcome of reading one description: made, or not made with a reason.
// An empty reason means the description simply has no such element (a
// button without a shape), which is not worth a warning.
struct Refusal {
    std::string reason;
};

// actionNames: the controller's action names, in id order.
bool parseButton(const QString& text, const std::vector<std::string>& actionNames, ButtonDescription& button,
    Refusal& refusal);
bool parseSlider(const QString& text, SliderDescription& slider, Refusal& refusal);

} // namespace pushbuttons
