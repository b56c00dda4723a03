/*
 * Forwards to Qt; the cast drops the const of the pointer QGLContext answers with.
 */
#include "engine/gl/GLContextAdapterQT.h"

#include <QGLContext>

void GLContextAdapterQT::makeCurrent(QGLContext* context)
{
    if (context)
        context->makeCurrent();
}

QGLContext* GLContextAdapterQT::currentContext()
{
    return const_cast<QGLContext*>(QGLContext::currentContext());
}
