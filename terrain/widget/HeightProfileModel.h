#pragma once
// The height profile of the path the view shows, and one position on it
// that the profile panel, the 3-D camera and the follow-path mode share. A
// narrow form: the model records the path it was given and the position of
// its marker, which is what the view relies on.
//
// GUI thread only.

#include <QObject>

namespace shp {
class SHPObject;
}

class HeightProfileModel : public QObject {
    Q_OBJECT
public:
    // How a distance along the path is measured: 2 is the distance the
    // follow-path camera travelled.
    enum LineStringParameterizations { Length = 0, Relative = 1, CameraDistance = 2 };

    explicit HeightProfileModel(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // The object whose profile is computed (null stops a running one); the
    // path flag and the position of a click on it (hasPosition false: none).
    void setPath(shp::SHPObject* object, int pathFlag, bool hasPosition = false)
    {
        m_object = object;
        m_pathFlag = pathFlag;
        m_hasPosition = hasPosition;
        ++m_pathsSet;
    }
    // The marker at the distance (negative hides it).
    void setPathPosition(double distance, LineStringParameterizations scale)
    {
        m_position = distance;
        m_scale = scale;
        Q_EMIT currentPathPositionChanged(distance);
    }

    shp::SHPObject* path() const { return m_object; }
    int pathFlag() const { return m_pathFlag; }
    bool hasClickPosition() const { return m_hasPosition; }
    int pathsSet() const { return m_pathsSet; }
    double pathPosition() const { return m_position; }
    LineStringParameterizations positionScale() const { return m_scale; }

Q_SIGNALS:
    void currentPathPositionChanged(double distance);

private:
    shp::SHPObject* m_object = nullptr;
    int m_pathFlag = 0;
    bool m_hasPosition = false;
    int m_pathsSet = 0;
    double m_position = -1.0;
    LineStringParameterizations m_scale = Length;
};
