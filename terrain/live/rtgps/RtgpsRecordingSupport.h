#pragma once
// Brings the live GPS recordings into the user objects' commands: "GPS
// aufzeichnen" of a group makes an RtGpsRecordGeoObject on the GPS layer
// (redrawn through the view's camera controller) and opens the connect
// dialog, "Aufnahme starten" opens it again, "Aufnahme anhalten" stops the
// reader and "Eigenschaften" opens the properties dialog. Both dialogs run
// modally without parent, through the program's dialog runner.
//
//   rtgps::installGpsRecordingSupport();   // at start-up, once
//
// GUI thread only.

namespace rtgps {

void installGpsRecordingSupport();

} // namespace rtgps
