/*
 * Builds the proxy form and the modal dialog around it, and converts between the edits and a
 * ProxySetting. The dialog fills the form from the saved settings if a store exists, and OK then
 * goes through a completeness check that either closes the dialog or shows one problem line. ask()
 * is the short way through all of this and hands back the entered values. Nothing here writes to
 * the settings store, so saving is up to the caller.
 */
#include "terrain/network/ProxySettingDialog.h"

#include "terrain/base/DialogHooks.h"

#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The child widgets start without a parent; adding them to layouts that end in this widget's own
// layout gives them one, and with it their owner. A widget left out of the layouts would be
// neither shown nor deleted.
ProxySettingWidget::ProxySettingWidget(QWidget* parent)
    : QWidget(parent)
    , m_addressEdit(new QLineEdit)
    , m_portBox(new QSpinBox)
    , m_authenticationBox(new QGroupBox(tr("Authentifizierung benötigt")))
    , m_outerBox(new QGroupBox)
    , m_userEdit(new QLineEdit)
    , m_passwordEdit(new QLineEdit)
{
    m_addressEdit->setObjectName(QStringLiteral("addressEdit"));
    m_addressEdit->setToolTip(tr("Geben Sie die Adresse des Proxies ein, z.B. \"192.168.22.11\"."));
    // Port 0 stands for "none entered yet"; the dialog refuses it.
    m_portBox->setObjectName(QStringLiteral("portBox"));
    m_portBox->setRange(0, 65535);
    m_portBox->setSingleStep(1);
    m_authenticationBox->setObjectName(QStringLiteral("authenticationBox"));
    m_authenticationBox->setCheckable(true);
    // While the box is unchecked, Qt disables the user and password edits inside it.
    m_authenticationBox->setChecked(false);
    m_userEdit->setObjectName(QStringLiteral("userEdit"));
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(new QLabel(tr("Proxy-Adresse:")));
    addressRow->addWidget(m_addressEdit);
    addressRow->addSpacing(20);
    addressRow->addWidget(new QLabel(tr("Proxy-Port:")));
    addressRow->addWidget(m_portBox);

    auto* authenticationLayout = new QVBoxLayout(m_authenticationBox);
    authenticationLayout->addSpacing(10);
    auto* userRow = new QHBoxLayout;
    userRow->addWidget(new QLabel(tr("Benutername:")));
    userRow->addWidget(m_userEdit);
    userRow->addWidget(new QLabel(tr("Passwort:")));
    userRow->addWidget(m_passwordEdit);
    authenticationLayout->addLayout(userRow);

    auto* outerLayout = new QVBoxLayout(m_outerBox);
    outerLayout->addLayout(addressRow);
    outerLayout->addWidget(m_authenticationBox);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outerBox);
}

void ProxySettingWidget::setSetting(const ProxySetting& setting)
{
    m_addressEdit->setText(QString::fromStdString(setting.host));
    // A stored port that does not fit is shown as 0 rather than clamped: 70000 becomes 0, so the
    // user must enter a port before OK is taken.
    m_portBox->setValue(setting.port <= 65535u ? static_cast<int>(setting.port) : 0);
    m_authenticationBox->setChecked(setting.useAuthentication);
    m_userEdit->setText(QString::fromStdString(setting.userName));
    m_passwordEdit->setText(QString::fromStdString(setting.password));
}

ProxySetting ProxySettingWidget::setting() const
{
    ProxySetting setting;
    setting.useProxy = true;
    // Only the address is trimmed. Spaces in the user name and password may belong to them and are
    // kept.
    setting.host = m_addressEdit->text().trimmed().toStdString();
    setting.port = static_cast<unsigned>(m_portBox->value());
    // User name and password are returned even when this is false, so readers must look at the
    // flag first.
    setting.useAuthentication = m_authenticationBox->isChecked();
    setting.userName = m_userEdit->text().toStdString();
    setting.password = m_passwordEdit->text().toStdString();
    return setting;
}

ProxySettingDialog::ProxySettingDialog(QWidget* parent)
    : OkCancelDialog(parent)
    , m_form(new ProxySettingWidget(this))
    , m_problem(new QLabel(this))
{
    setWindowTitle(tr("Proxy-Einstellungen"));
    m_problem->setObjectName(QStringLiteral("problemLabel"));
    // Hidden until acceptIfComplete() has something to report.
    m_problem->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_form);
    layout->addWidget(m_problem);
    setContentWidget(layout);
    // Only a store that exists is asked: reading the saved proxy never makes one.
    if (UserSettingsStore::exists())
        m_form->setSetting(UserSettingsStore::instance().proxySetting());
}

ProxySetting ProxySettingDialog::setting() const
{
    return m_form->setting();
}

void ProxySettingDialog::connectButtons()
{
    // OK leads to the check and not straight to accept(); a direct connection would let an
    // incomplete proxy through.
    connect(m_okButton, &QPushButton::clicked, this, &ProxySettingDialog::acceptIfComplete);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ProxySettingDialog::acceptIfComplete()
{
    const ProxySetting entered = setting();
    QString problem;
    // One problem is reported at a time, the address first. An address of blanks counts as empty
    // because setting() has trimmed it.
    if (entered.host.empty())
        problem = tr("Bitte geben Sie die Adresse des Proxies ein.");
    else if (entered.port < 1 || entered.port > 65535)
        problem = tr("Bitte geben Sie einen Port von 1 bis 65535 ein.");
    if (!problem.isEmpty()) {
        m_problem->setText(problem);
        m_problem->show();
        // Returning without accept() keeps the dialog open with the entries intact.
        return;
    }
    accept();
}

bool ProxySettingDialog::ask(ProxySetting& setting)
{
    ProxySettingDialog dialog;
    // On any result but Accepted the caller's setting stays untouched. The values are read while
    // the dialog still exists, as they live in its edits.
    if (runDialog(dialog) != QDialog::Accepted)
        return false;
    setting = dialog.setting();
    return true;
}
