#pragma once
// Marks on the start road: with VELMAROK_START_TIMES set (to anything but
// "0"), each mark prints one line to standard error,
//
//   start: 412.3 ms (+37.0) the terrain datasets
//
// the milliseconds since the process began (the kernel's start time of the
// process, in its clock ticks, so the first mark is 10 ms coarse) and since
// the mark before. Without the variable a mark costs one test of a flag.
//
// GUI thread only.

namespace starttimes {

bool enabled();
void mark(const char* what);

} // namespace starttimes
