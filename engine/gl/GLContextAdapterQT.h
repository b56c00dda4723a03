#pragma once
// The GL context adapter over Qt's QGLContext: making a context current and
// answering the current one are QGLContext's own operations. GUI/GL thread
// only.

#include "engine/gl/GLContextAdapter.h"

class GLContextAdapterQT : public GLContextAdapter {
public:
    // A null context is ignored.
    void makeCurrent(QGLContext* context) override;
    QGLContext* currentContext() override;
};
