/*
 * Builds the button row at construction but leaves it outside any layout until the subclass calls
 * setContentWidget(), and leaves the buttons unconnected until setVisible().
 */
#include "terrain/base/OkCancelDialog.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPushButton>

OkCancelDialog::OkCancelDialog(QWidget* parent)
    : QDialog(parent)
    , m_buttonRow(new QHBoxLayout())
    , m_okButton(new QPushButton(QCoreApplication::translate("OkCancelDialog", "OK"), this))
    , m_cancelButton(new QPushButton(QCoreApplication::translate("OkCancelDialog", "Abbrechen"), this))
{
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_okButton->setDefault(true);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_okButton);
    m_buttonRow->addWidget(m_cancelButton);
    m_buttonRow->addStretch();
}

OkCancelDialog::~OkCancelDialog()
{
    // The search is recursive, so fields nested in group boxes are cut off too.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void OkCancelDialog::setContentWidget(QBoxLayout* layout)
{
    layout->addLayout(m_buttonRow, 0);
}

void OkCancelDialog::setVisible(bool visible)
{
    // Connecting in the constructor would miss a subclass's connectButtons(), since virtual calls
    // there reach only the base version. The flag prevents a second connection, which would run
    // the slots twice per click.
    if (!m_buttonsConnected) {
        connectButtons();
        m_buttonsConnected = true;
    }
    QDialog::setVisible(visible);
}

void OkCancelDialog::connectButtons()
{
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}
