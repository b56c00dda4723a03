/*
 * Builds a small dialog whose result carries the user's choice: Ok rejects it, the install button
 * accepts it. The window starts no installation itself, so the caller must read the result once it
 * is closed.
 */
#include "terrain/ui/VersionUpdateWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VersionUpdateWindow::VersionUpdateWindow(QWidget* parent, const QString& title)
    : QDialog(parent)
    , m_buttonRow(new QHBoxLayout)
    , m_layout(new QVBoxLayout(this))
    , m_okButton(new QPushButton(tr("Ok"), this))
    , m_installButton(new QPushButton(tr("Update installieren"), this))
    , m_versionLabel(new QLabel(this))
{
    setWindowTitle(title);
    setMinimumWidth(300);
    auto* heading = new QLabel(tr("<b>Versionsinformationen:</b>"), this);
    heading->setTextFormat(Qt::RichText);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    // Plain text keeps angle brackets in a version text from being read as markup.
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_layout->addWidget(heading);
    m_layout->addWidget(m_versionLabel);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_installButton);
    m_buttonRow->addWidget(m_okButton);
    m_buttonRow->addStretch();
    // The row was created without a parent; adding it here makes the window's layout its owner.
    m_layout->addLayout(m_buttonRow);
    m_installButton->setObjectName(QStringLiteral("installButton"));
    m_installButton->hide();
    // Enter therefore closes the window without asking for an installation, even while the install
    // button is shown.
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_installButton, &QPushButton::clicked, this, &VersionUpdateWindow::installUpdatesRequest);
}

void VersionUpdateWindow::setUpdateAvailable(bool available)
{
    m_installButton->setVisible(available);
}

void VersionUpdateWindow::setVersionText(const QString& text)
{
    m_versionLabel->setText(QStringLiteral("   ") + text);
}

void VersionUpdateWindow::installUpdatesRequest()
{
    accept();
}
