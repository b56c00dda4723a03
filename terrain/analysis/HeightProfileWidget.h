#pragma once
// The height-profile panel (the child "messen" of the main window) and the
// model behind it. A narrow form: the panel reports when it hid or showed
// itself (autoHidden); the model records the path it was given and the
// position of its marker, which is what the view relies on. The drawing of
// the profile comes with the full panel.
//
// GUI thread only.

#include <QObject>
#include <QWidget>

namespace shp {
class SHPObject;
}

class HeightProfileWidget : public QWidget {
    Q_OBJECT
public:
    explicit HeightProfileWidget(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("messen"));
    }
    // Hides or shows the panel by itself and says so.
    void autoHide(bool hidden)
    {
        setVisible(!hidden);
        Q_EMIT autoHidden(hidden);
    }

Q_SIGNALS:
    void autoHidden(bool hidden);
};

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
