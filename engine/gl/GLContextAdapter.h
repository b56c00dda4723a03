#pragma once
// The process-wide adapter to the toolkit's OpenGL context, and a table of
// per-context objects that live until exit. GLContextAdapterQT is the
// adapter over Qt's QGLContext; the application installs one at start-up
// and releases it at exit. GUI/GL thread only.

#include <map>

class QGLContext;

class GLContextAdapter {
public:
    virtual ~GLContextAdapter();
    virtual void makeCurrent(QGLContext* context) = 0;
    virtual QGLContext* currentContext() = 0;
};

// An object kept per GL context (render state of one context); deleted by
// releaseGLContextAdapter().
class GLContextEntry {
public:
    virtual ~GLContextEntry();
};

// The installed adapter, null until set.
GLContextAdapter* glContextAdapter();
// Installs the adapter. A different one replaces (and deletes) the current
// one; installing the current one again keeps it.
void setGLContextAdapter(GLContextAdapter* adapter);
// The per-context table (context -> entry; the table owns the entries).
std::map<const QGLContext*, GLContextEntry*>& glContextEntries();
// At exit: deletes every entry of the table, then the adapter.
void releaseGLContextAdapter();
