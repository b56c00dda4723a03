#pragma once
// The player of a follow-path flight beside the shape list: play, pause and
// seek buttons and the waypoint it asks the view to set while the flight
// runs (setPOIat). A narrow form: the buttons come with the full player;
// here the waypoint request is the one service the view relies on.
//
// GUI thread only.

#include "foundation/GeodCoord.h"

#include <QPointer>
#include <QWidget>

class FollowPathPlayerWidget : public QWidget {
    Q_OBJECT
public:
    explicit FollowPathPlayerWidget(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("followPathPlayer"));
    }

    // The profile the player follows and the camera controller whose
    // navigation mode it shows (each may be null).
    void setHeightProfileWidget(QWidget* profile) { m_profile = profile; }
    QWidget* heightProfileWidget() const { return m_profile; }
    void setModeSource(QObject* source) { m_modeSource = source; }
    QObject* modeSource() const { return m_modeSource; }

    // Asks the view for a waypoint at the coordinates.
    void requestPOI(const GeodCoordd& coordinates, bool active) { Q_EMIT setPOIat(coordinates, active); }

Q_SIGNALS:
    void setPOIat(GeodCoordd coordinates, bool active);

private:
    QPointer<QWidget> m_profile;
    QPointer<QObject> m_modeSource;
};
