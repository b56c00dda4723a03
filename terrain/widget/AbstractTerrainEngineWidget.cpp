/*
 * Gives engine widgets their defaults: time steps not fixed, and no mouse mode created for a
 * cursor request.
 */
#include "terrain/widget/AbstractTerrainEngineWidget.h"

AbstractTerrainEngineWidget::AbstractTerrainEngineWidget(QGLContext* context, QWidget* parent, const char* name)
    : QGLWidget(context, parent)
{
    // Read as UTF-8; a null name gives an empty object name.
    setObjectName(QString::fromUtf8(name));
}

AbstractTerrainEngineWidget::~AbstractTerrainEngineWidget() = default;

bool AbstractTerrainEngineWidget::usesFixedFrameTime() const
{
    return false;
}

double AbstractTerrainEngineWidget::fixedFrameTime() const
{
    return 1.0;
}

MouseMode* AbstractTerrainEngineWidget::addMouseMode(int, Qt::KeyboardModifiers, bool, const QCursor&)
{
    return nullptr;
}
