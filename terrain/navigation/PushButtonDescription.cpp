/*
 * Turns one configuration string into a button or slider description by searching it with regular
 * expressions. parseButton resets its outputs, reads the shape through readShape, then the id,
 * tool tip and action; parseSlider does the same for an axis and a rectangle. Both share
 * boundedNumber and readRectangle, so a number is checked before it is stored. A false result
 * leaves the description partly filled, and it must not be used then.
 */
#include "terrain/navigation/PushButtonDescription.h"

#include <QRegExp>
#include <QString>

#include <algorithm>
#include <cmath>

namespace pushbuttons {

namespace {

// A decimal capture as a number within 0..limit; false when it is larger
// (or does not fit an int at all).
bool boundedNumber(const QString& digits, int limit, int& value)
{
    // A run of digits too long for 64 bits clears ok, so it is refused instead of wrapping to a
    // small number. The value is written only on success.
    bool ok = false;
    const long long number = digits.toLongLong(&ok);
    if (!ok || number < 0 || number > limit)
        return false;
    value = static_cast<int>(number);
    return true;
}

// [x1, y1], [x2, y2] from four captures starting at first: a rectangle of
// positive size within the coordinate bound.
bool readRectangle(const QRegExp& match, int first, int& x, int& y, int& width, int& height, Refusal& refusal)
{
    // The outputs are written only after both checks pass. [10, 20], [110, 50] gives x 10, y 20,
    // width 100 and height 30.
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!boundedNumber(match.cap(first), kMaxCoordinate, x1) || !boundedNumber(match.cap(first + 1), kMaxCoordinate, y1)
        || !boundedNumber(match.cap(first + 2), kMaxCoordinate, x2)
        || !boundedNumber(match.cap(first + 3), kMaxCoordinate, y2)) {
        refusal.reason = "a corner lies beyond " + std::to_string(kMaxCoordinate) + " pixels";
        return false;
    }
    if (x2 <= x1 || y2 <= y1) {
        refusal.reason = "the second corner [" + std::to_string(x2) + ", " + std::to_string(y2)
            + "] does not lie right of and below the first [" + std::to_string(x1) + ", " + std::to_string(y1) + "]";
        return false;
    }
    x = x1;
    y = y1;
    width = x2 - x1;
    height = y2 - y1;
    return true;
}

// Tries Box, then Circle, then Polygon. The first syntax found decides: a Box with bad corners is
// refused even if a valid Circle follows. False with an empty reason means that there is no usable
// shape and nothing to report.
bool readShape(const QString& text, ButtonDescription& button, Refusal& refusal)
{
    QRegExp box(QStringLiteral("Box:\\s*\\[\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\]\\s*,\\s*\\[\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\]"));
    if (box.indexIn(text) != -1) {
        button.shape = ButtonDescription::Shape::Rectangle;
        return readRectangle(box, 1, button.x, button.y, button.width, button.height, refusal);
    }
    QRegExp circle(QStringLiteral("Circle:\\s*\\[\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\]\\s*,\\s*(\\d+)"));
    if (circle.indexIn(text) != -1) {
        int cx = 0, cy = 0, r = 0;
        if (!boundedNumber(circle.cap(1), kMaxCoordinate, cx) || !boundedNumber(circle.cap(2), kMaxCoordinate, cy)
            || !boundedNumber(circle.cap(3), kMaxCoordinate, r)) {
            refusal.reason = "the circle reaches beyond " + std::to_string(kMaxCoordinate) + " pixels";
            return false;
        }
        if (r == 0) {
            refusal.reason = "the circle has no radius";
            return false;
        }
        button.shape = ButtonDescription::Shape::Ellipse;
        // Centre [50, 40] with radius 10 becomes a 20 by 20 square at (40, 30). The corner can be
        // negative: centre [5, 5] with the same radius starts at (-5, -5).
        button.x = cx - r;
        button.y = cy - r;
        button.width = button.height = 2 * r;
        return true;
    }
    // "Polygon:" followed by at least one bracketed pair. The repetition of
    // pairs after the first changes nothing about whether it matches, and
    // leaving it out keeps the search linear.
    QRegExp polygon(QStringLiteral("Polygon:\\s*\\[\\s*\\d+\\s*,\\s*\\d+\\s*\\]"));
    if (polygon.indexIn(text) == -1)
        return false; // no shape: silently no button
    QRegExp pair(QStringLiteral("\\[\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\]"));
    button.shape = ButtonDescription::Shape::Polygon;
    button.vertices.clear();
    // The search covers the whole string, so a bracketed pair before the word Polygon or inside
    // the tool tip also becomes a vertex. A match is at least five characters long, so each round
    // moves forward and the loop ends.
    for (int at = pair.indexIn(text); at != -1; at = pair.indexIn(text, at + pair.matchedLength())) {
        // Tested before adding: vertex 1024 is still accepted, the next one refuses the whole
        // polygon.
        if (static_cast<int>(button.vertices.size()) >= kMaxPolygonVertices) {
            refusal.reason = "the polygon has more than " + std::to_string(kMaxPolygonVertices) + " vertices";
            return false;
        }
        int px = 0, py = 0;
        if (!boundedNumber(pair.cap(1), kMaxCoordinate, px) || !boundedNumber(pair.cap(2), kMaxCoordinate, py)) {
            refusal.reason = "a vertex lies beyond " + std::to_string(kMaxCoordinate) + " pixels";
            return false;
        }
        button.vertices.emplace_back(px, py);
    }
    if (button.vertices.size() < 3)
        return false; // a polygon of fewer than three vertices: no button
    // The bounds start inside out, so the first vertex replaces them. (10, 10), (30, 10), (20, 40)
    // gives a box at (10, 10), 20 wide and 30 high.
    int left = kMaxCoordinate, top = kMaxCoordinate, right = 0, bottom = 0;
    for (const auto& v : button.vertices) {
        left = std::min(left, v.first);
        top = std::min(top, v.second);
        right = std::max(right, v.first);
        bottom = std::max(bottom, v.second);
    }
    button.x = left;
    button.y = top;
    button.width = right - left;
    button.height = bottom - top;
    return true;
}

} // namespace

bool parseButton(const QString& text, const std::vector<std::string>& actionNames, ButtonDescription& button,
    Refusal& refusal)
{
    button = ButtonDescription();
    refusal = Refusal();
    if (!readShape(text, button, refusal))
        return false;

    QRegExp axis(QStringLiteral("Axis:\\s*(\\d+)"));
    // Kept apart from button.id because the last check needs to know whether an id was written at
    // all. The pattern takes digits only, so "Axis: -3" counts as no id.
    const bool hasId = axis.indexIn(text) != -1;
    if (hasId && !boundedNumber(axis.cap(1), kMaxButtonId, button.id)) {
        refusal.reason = "button id " + axis.cap(1).left(24).toStdString() + " is not one of 0 to "
            + std::to_string(kMaxButtonId);
        return false;
    }

    QRegExp toolTip(QStringLiteral("ToolTip:\\s*\"([^\"]*)\""));
    if (toolTip.indexIn(text) != -1) {
        button.hasToolTip = true;
        button.toolTip = toolTip.cap(1).toStdString();
    }

    // Every action named counts in id order; the last one wins.
    for (std::size_t id = 0; id < actionNames.size(); ++id) {
        // The name becomes part of a pattern, so characters with a meaning there are escaped. The
        // match is not closed at the end of the name: if one action name began with another, both
        // would match and the higher id would win.
        const QString name = QRegExp::escape(QString::fromStdString(actionNames[id]));
        QRegExp action(QStringLiteral("Action:\\s*(") + name + QStringLiteral("(\\([^)]*\\))?)"));
        if (action.indexIn(text) == -1)
            continue;
        // Capture 1 holds the name with its parameter, as in "FLYTO(Summit)". The numeric id is
        // stored only for buttons that show a checked state; a plain action button keeps -1 and
        // carries its text alone.
        button.actionText = action.cap(1).toStdString();
        const bool navGroup = text.contains(QStringLiteral("NavGroup"));
        if (navGroup)
            button.navGroup = true;
        if (navGroup || text.contains(QStringLiteral("toggle"))) {
            button.toggle = true;
            button.actionId = static_cast<int>(id);
        }
    }
    // An action name that is not in the list leaves actionText empty, so such a button survives
    // only if it also has an id.
    if (button.actionText.empty() && !hasId) {
        refusal.reason = "the button names neither an id (Axis:) nor an action (Action:)";
        return false;
    }
    return true;
}

bool parseSlider(const QString& text, SliderDescription& slider, Refusal& refusal)
{
    slider = SliderDescription();
    refusal = Refusal();
    QRegExp axis(QStringLiteral("Axis:\\s*(\\d+)"));
    QRegExp geometry(QStringLiteral(
        "(Horizontal|Vertical):\\s*\\[\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\]\\s*,\\s*\\[\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\]"));
    if (axis.indexIn(text) == -1 || geometry.indexIn(text) == -1)
        return false; // required elements missing: silently no slider
    if (!boundedNumber(axis.cap(1), kRecordAxes - 1, slider.axis)) {
        refusal.reason = "slider axis " + axis.cap(1).left(24).toStdString() + " is not one of 0 to "
            + std::to_string(kRecordAxes - 1);
        return false;
    }
    slider.horizontal = geometry.cap(1).toLower() == QLatin1String("horizontal");
    // Capture 1 is the orientation word, so the corners start at capture 2.
    if (!readRectangle(geometry, 2, slider.x, slider.y, slider.width, slider.height, refusal))
        return false;
    slider.invert = QRegExp(QStringLiteral("Invert:\\s*true")).indexIn(text) != -1;
    // The pattern wants a character after the first digit ("2.5", "25"):
    // a lone digit at the end leaves the speed at 1.
    QRegExp speed(QStringLiteral("Speed:\\s*(\\d+(.\\d*))"));
    if (speed.indexIn(text) != -1) {
        bool ok = false;
        const float value = speed.cap(1).toFloat(&ok);
        if (!ok || !std::isfinite(value)) {
            // This reason comes with a true result: the slider is made at speed 1, and a caller
            // that wants to warn must look at the reason on success too.
            refusal.reason = "speed '" + speed.cap(1).left(24).toStdString() + "' is not a number; 1 is used";
        } else {
            slider.speed = value;
        }
    }
    // Applied after the speed is read, so the default is negated as well: a vertical slider has
    // -2.5 for "Speed: 2.5" and -1 without a speed.
    if (!slider.horizontal)
        slider.speed = -slider.speed;
    return true;
}

} // namespace pushbuttons
