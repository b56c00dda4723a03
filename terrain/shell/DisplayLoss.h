#pragma once
// The end of the program when its X display goes away (the X server ended,
// the session closed). The toolkit and Xlib end such a process with exit(),
// which runs the static destructors while the program's threads still work:
// a network connection's disk cache, say, was freed under its transport
// ("double free or corruption"), and the crash handler reported a crash.
// After installDisplayLossHandling, the first report of the lost display
// writes "velmarok: the connection to the display was lost" and what the
// logs hold, then ends the process at once with exit status 1, as those
// handlers meant to, without the destructors.
//
// Call once the application object exists. Other platforms than X are left
// as they are.
void installDisplayLossHandling();
