#pragma once
// The heap of the process's first thread in large pages.
//
// Up to its first frame the program touches well over 100 MB of fresh heap:
// the toolkit's widgets, the software GL driver's contexts, frame buffers
// and texture copies. Each new 4 KiB page costs a page fault, which is dear
// on a virtual machine; where the kernel gives transparent huge pages to the
// ranges advised for them (its "madvise" mode, the distributions' default),
// an advised range is faulted 2 MiB at a time. This grows the heap once by a
// reserve, advises that range, and keeps blocks up to 32 MiB in the heap
// (the driver's frame buffers among them) rather than in mappings of their
// own. Nothing is resident until touched.
//
// Call first thing in main, before any thread starts. Does nothing where
// the allocator is not the C library's own (the sanitizer builds) or the
// heap is not where the C library put it.

namespace heappages {

// Returns whether the range was advised.
bool adviseHeap();
// Whether this build can advise at all: false where the allocator is not
// the C library's (a sanitizer's runtime replaces it, also in a program
// whose own code is built without the sanitizer).
bool adviceBuiltIn();

} // namespace heappages
