/*
 * Builds a dialog as one vertical column, with the content on top and a centred button row below,
 * and ties the buttons to QDialog's accept and reject.
 */
#include "terrain/ui/OkCancelDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

OkCancelDialog::OkCancelDialog(QWidget* parent)
    : QDialog(parent)
    , m_ok(new QPushButton(tr("OK"), this))
    , m_cancel(new QPushButton(tr("Abbrechen"), this))
{
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    row->addStretch();
    outer->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

OkCancelDialog::~OkCancelDialog() = default;

void OkCancelDialog::setContentLayout(QLayout* layout)
{
    // The cast relies on the constructor having installed a QVBoxLayout. Inserting at index 0
    // keeps the content above the button row.
    auto* outer = static_cast<QVBoxLayout*>(this->layout());
    if (m_content)
        outer->removeItem(m_content);
    m_content = layout;
    outer->insertLayout(0, layout);
}
