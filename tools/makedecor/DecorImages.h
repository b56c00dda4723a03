#pragma once
// The view's decorations drawn from code: the compass rose (an eight-point
// star in a ring with the letters N, E, S and W, north in red, on a
// transparent ground), its shadow (the rose's silhouette, softened, in
// black), the program's logo (three snow-capped peaks over the name) and its
// window icon.
// The files are those the viewer looks for by default in its image folders.
//
// The logo's name is set in a font: a QGuiApplication must exist.

#include <QImage>

#include <string>

namespace decorimages {

// The file names the compass and the logo read by default.
const char* roseFileName(); // "kompass.png"
const char* shadowFileName(); // "kompass_shadow.png"
const char* logoFileName(); // "logo.png"
const char* iconFileName(); // "48x48.png", the window icon (WINDOW_ICON)
const char* mapArrowFileName(); // "pfeil.png", the overview map's observer
const char* mapPoiFileName(); // "poimarker.png", the overview map's point of interest
const char* poiIconFileName(); // "poi_pin.png", the icon of the demo's points of interest
const char* poiPopupFileName(); // "poi_card.png", their hover pop-up

// size x size pixels, ARGB (not premultiplied) on a transparent ground.
QImage makeRose(int size);
QImage makeShadow(int size);
// width x height pixels (2 : 1 looks best).
QImage makeLogo(int width, int height);
// The program's window icon: three peaks on a sky-blue rounded square. The
// program carries a copy (terrain/shell/images/48x48.png) made by this.
QImage makeIcon(int size);

// The overview map's markers: a red arrow pointing up with a white rim
// (ARGB), and a yellow ring with a dark rim in 8-bit palette colours with a
// transparent entry.
QImage makeMapArrow(int size);
QImage makeMapPoi(int size);
// A map pin (red drop with a white dot, dark rim) on a transparent ground,
// size x size; and a pop-up card (a white rounded card with a blue
// mountain and a dark frame), width x height.
QImage makePoiPin(int size);
QImage makePoiCard(int width, int height);

// The demo's on-screen navigation panel, 364 x 72: a dark rounded plate
// with four arrow buttons (turn left, forward, backward, turn right), a
// zoom slider's track and a north button (state 0); the same plate with
// every button lit for the mouse over it (1) and pressed (2); and the
// slider's 16 x 24 handle (data/demo/demo-panel.tq3d places the buttons).
const char* navPanelFileName(int state); // "navpanel.png", "navpanel_hover.png", "navpanel_pressed.png"
const char* navPanelHandleFileName(); // "navpanel_handle.png"
QImage makeNavPanel(int state);
QImage makeNavPanelHandle();

// Writes the images as PNG files into the folder (made when missing): rose
// and shadow of size x size, the logo of size x size / 2, the icon of 48 x 48,
// the map's two markers of 32 x 32, the pin of 64 x 64 and the card of
// 160 x 96, and the navigation panel's images. False with
// *error.
bool writeImages(const std::string& folder, int size, std::string* error);

} // namespace decorimages
