#pragma once
// The height-profile panel (the child "messen" of the main window). A
// narrow form: the panel reports when it hid or showed itself (autoHidden).
// The drawing of the profile comes with the full panel; the model behind it
// is HeightProfileModel.
//
// GUI thread only.

#include "terrain/analysis/HeightProfileModel.h"

#include <QObject>
#include <QWidget>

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
