#pragma once
// Where the compass and the logo are drawn over the 3-D view, from the
// configuration, in GL window coordinates (lower-left corner, y from the
// bottom of the view):
//   compass: (COMPASS_POS_X, COMPASS_POS_Y), default (10, 40), of
//            COMPASS_SIZE_X x COMPASS_SIZE_Y, default 128 x 128;
//   logo:    LOGO_SIZE_X x LOGO_SIZE_Y, default 160 x 80, LOGO_DISTANCE_X
//            (10) from the right edge and LOGO_DISTANCE_Y (10) above the
//            bottom edge.
// Sizes below 1 count as 1.

struct DecorationViewport {
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;

    static DecorationViewport compass();
    // For a view of that width.
    static DecorationViewport logo(int viewWidth);
};
