#pragma once
// The height-profile panel (the child "messen" of the main window). A
// narrow form: the panel reports when it hid or showed itself (autoHidden);
// the drawing of the profile comes with the full panel. The model behind it
// is the view's (terrain/widget/HeightProfileModel.h).
//
// GUI thread only.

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
