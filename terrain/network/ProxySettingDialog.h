#pragma once
// The form for one proxy: address, port and optional user name and password
// (ProxySettingWidget), and the OK/Cancel dialog around it
// (ProxySettingDialog), which starts from the user's saved proxy.
//
//   ProxySetting entered;
//   if (ProxySettingDialog::ask(entered))
//       initializer->run(entered);
//
// The dialog takes OK only for an address and a port from 1 to 65535;
// otherwise it says what is missing and stays open. The password edit never
// shows its text. GUI thread only.

#include "terrain/base/OkCancelDialog.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
struct ProxySetting;

class ProxySettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProxySettingWidget(QWidget* parent = nullptr);

    void setSetting(const ProxySetting& setting);
    // Use proxy set, the form's values, no source.
    ProxySetting setting() const;

    QLineEdit* addressEdit() const { return m_addressEdit; }
    QSpinBox* portBox() const { return m_portBox; }
    QGroupBox* authenticationBox() const { return m_authenticationBox; }
    QLineEdit* userEdit() const { return m_userEdit; }
    QLineEdit* passwordEdit() const { return m_passwordEdit; }

private:
    QLineEdit* m_addressEdit;
    QSpinBox* m_portBox;
    QGroupBox* m_authenticationBox;
    QGroupBox* m_outerBox;
    QLineEdit* m_userEdit;
    QLineEdit* m_passwordEdit;
};

class ProxySettingDialog : public OkCancelDialog {
    Q_OBJECT
public:
    explicit ProxySettingDialog(QWidget* parent = nullptr);

    ProxySetting setting() const;
    ProxySettingWidget* form() const { return m_form; }
    QLabel* problemLabel() const { return m_problem; }

    // Runs a dialog without parent modally; on OK copies the entered proxy
    // into setting and answers true, on Cancel false.
    static bool ask(ProxySetting& setting);

protected:
    void connectButtons() override;

private:
    void acceptIfComplete();

    ProxySettingWidget* m_form;
    QLabel* m_problem;
};
