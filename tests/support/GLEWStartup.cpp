// GLEW's header must come before any GL header, and Qt's GL headers object to
// it: GLEW is set up in a file of its own.
#include <GL/glew.h>

#include <QString>

namespace testsupport {

bool initialiseGlew(QString& error)
{
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    if (result != GLEW_OK) {
        error = QStringLiteral("glewInit failed: %1")
                    .arg(reinterpret_cast<const char*>(glewGetErrorString(result)));
        return false;
    }
    // glewInit may leave a GL error behind on some drivers.
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

} // namespace testsupport
