#pragma once
// A page of the settings dialog that another feature provides: the common
// base only makes the page header (bold title, description, some space).
// GUI thread.

#include <QWidget>

class QVBoxLayout;

class AbstractSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit AbstractSettingWidget(QWidget* parent);

protected:
    // A new vertical box with the title in the bold form of the label's
    // font, the description under it and a spacing of 10.
    QVBoxLayout* createHeader(const QString& title, const QString& description);
};

// The settings window as the features below it see it: refilled from the
// current settings, shown, and opened at one of its pages (the main
// window's settings dialog implements it).
class SettingsPageHost {
public:
    virtual ~SettingsPageHost() = default;
    virtual void showSettingsPage(int page) = 0;
};
