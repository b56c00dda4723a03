/*
 * Keeps one table row per connection attempt and stores the row's log text and a pointer to its
 * setting as item data in column 0. Adding a row selects it, and the selection decides which log
 * the status box shows and which setting a retry uses. Retry and new proxy call the initializer's
 * run on the GUI thread, and the run reports back through the public methods before it returns. A
 * row has to exist before statuses or errors arrive, or they reach at most the program's log.
 */
#include "terrain/network/ConnectDialog.h"

#include "foundation/PrintableBytes.h"
#include "terrain/base/ConnectionErrorText.h"

#include "terrain/network/ProxySettingDialog.h"
#include "terrain/base/DialogHooks.h"

#include "config/ProxySetting.h"
#include "foundation/Log.h"
#include "net/ConnectionError.h"
#include "net/ConnectionInitializer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

namespace {

const int logRole = Qt::UserRole;
const int settingRole = Qt::UserRole + 1;

} // namespace

ConnectDialog::ConnectDialog(QWidget* parent, const QString& errorReportText)
    : QDialog(parent)
    , m_table(new QTableWidget(0, 3, this))
    , m_statusBox(new QTextEdit(this))
    , m_newProxyButton(new QPushButton(tr("Neue Proxy-Verbindung"), this))
    , m_retryButton(new QPushButton(tr("Verbinden"), this))
    , m_cancelButton(new QPushButton(tr("Abbrechen"), this))
    , m_errorReportText(errorReportText)
{
    setWindowTitle(tr("Verbindungsübersicht"));
    setMinimumSize(500, 300);

    m_table->setObjectName(QStringLiteral("connectionTable"));
    m_table->setHorizontalHeaderLabels({ tr("Verbindungstyp"), tr("Adresse"), tr("Ausgelesen von") });
    m_table->setShowGrid(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statusBox->setObjectName(QStringLiteral("statusBox"));
    m_statusBox->setReadOnly(true);

    m_newProxyButton->setObjectName(QStringLiteral("newProxyButton"));
    m_newProxyButton->setToolTip(
        tr("Erstellt eine neue Proxy-Verbindung, die zum Verbinden mit dem Velmarok-Server verwendet wird."));
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_retryButton->setToolTip(
        tr("Versucht erneut mit dem aktuell ausgewählten Verbindungsweg den Velmarok-Server zu kontaktieren."));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_retryButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_newProxyButton);
    buttons->addWidget(m_retryButton);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Verbindungen:"), this));
    layout->addWidget(m_table, 2);
    layout->addWidget(new QLabel(tr("Status:"), this));
    layout->addWidget(m_statusBox, 1);
    layout->addSpacing(15);
    layout->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // This fires for mouse, keyboard and program changes alike, so addAttempt's setCurrentCell
    // also refreshes the status box.
    connect(m_table, &QTableWidget::currentCellChanged, this, &ConnectDialog::connectionClicked);
    connect(m_retryButton, &QPushButton::clicked, this, &ConnectDialog::retry);
    connect(m_newProxyButton, &QPushButton::clicked, this, &ConnectDialog::createNewConnection);
    // Hooked to rejected rather than to the button, so Escape and closing the window are logged as
    // well.
    connect(
        this, &QDialog::rejected, this, [] { logging::warning(logging::Important) << "the user gave up connecting"; });
}

// Defined here because the header only forward-declares ProxySetting, and deleting the unique_ptr
// elements needs the complete type.
ConnectDialog::~ConnectDialog() = default;

void ConnectDialog::addAttempt(const ProxySetting& setting, const QString& targetText)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // The copy lives on the heap, so the raw pointer stored below stays valid when the vector
    // grows and moves its elements.
    m_settings.push_back(std::make_unique<ProxySetting>(setting));

    auto* type = new QTableWidgetItem(setting.useProxy ? tr("Proxy-Verbindung") : tr("Direkt-Verbindung"));
    type->setData(logRole, QString());
    type->setData(settingRole, QVariant::fromValue(static_cast<void*>(m_settings.back().get())));
    m_table->setItem(row, 0, type);
    m_table->setItem(row, 1,
        new QTableWidgetItem(setting.useProxy
                ? QStringLiteral("%1:%2").arg(QString::fromStdString(setting.host)).arg(setting.port)
                : targetText));
    if (setting.useProxy)
        m_table->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(setting.source)));

    m_table->resizeColumnsToContents();
    // Has to follow the setItem calls: the change of cell runs connectionClicked, which reads the
    // log from the column 0 item.
    m_table->setCurrentCell(row, 0);
    // Lets the new row be painted now, since the attempt that follows keeps the GUI thread busy.
    QCoreApplication::processEvents();
}

// Changes only the stored text, each entry ended by a newline; callers refresh the status box
// themselves. A row without a column 0 item is ignored.
void ConnectDialog::appendToLog(int row, const QString& text)
{
    QTableWidgetItem* item = m_table->item(row, 0);
    if (!item)
        return;
    item->setData(logRole, item->data(logRole).toString() + text + QLatin1Char('\n'));
}

// Writes to the selected row, whereas showAttemptError writes to the last one; the two are the
// same as long as the newest row stays selected. Only code 4 uses detail.
void ConnectDialog::setAttemptStatus(int code, const QString& detail)
{
    QString text;
    switch (code) {
    case 0:
        text = tr("Verbindung wird aufgebaut...");
        break;
    case 1:
        text = tr("Verbindung hergestellt.");
        break;
    case 2:
        text = tr("Daten erfolgreich empfangen.");
        break;
    case 3:
        text = tr("Das Empfangen der Daten war nicht erfolgreich.");
        break;
    case 4:
        text = tr("Der Proxy konnte die Daten von %1 nicht korrekt empfangen.").arg(detail);
        break;
    default:
        break;
    }
    const int row = m_table->currentRow();
    // With no row selected currentRow is -1, and the status is neither stored nor logged.
    if (row < 0)
        return;
    logging::warning(logging::Important) << text.toStdString();
    appendToLog(row, text);
    m_table->scrollToItem(m_table->item(row, 0));
    if (row == m_table->currentRow())
        m_statusBox->setPlainText(attemptLog(row));
    QCoreApplication::processEvents();
}

void ConnectDialog::reportAttemptError(ConnectDialog* dialog, const std::exception& error)
{
    if (dialog)
        dialog->showAttemptError(error);
    else
        logging::warning(logging::Important) << error.what();
}

void ConnectDialog::showAttemptError(const std::exception& error)
{
    // An empty table gives -1: attemptSetting then returns null, the error is still logged, and
    // the return below skips the display.
    const int row = m_table->rowCount() - 1;
    QString message = QString::fromLocal8Bit(error.what());
    // Other exceptions keep their what() text as the message; only a ConnectionError is turned
    // into a sentence that depends on whether a proxy was used.
    if (const auto* connectionError = dynamic_cast<const voskletNet::ConnectionError*>(&error)) {
        const ProxySetting* setting = attemptSetting(row);
        // The user reads the failure's own sentence; the client's English
        // detail goes to the log.
        logging::warning(logging::Important)
            << "connection attempt failed (" << connectionError->code() << "): " << logging::printable(error.what());
        message = connectionErrorText(*connectionError, setting && setting->useProxy);
    }
    logging::warning(logging::Important) << message.toStdString();
    if (row < 0)
        return;
    appendToLog(row, message);
    m_statusBox->setPlainText(attemptLog(row));
}

// The pointer belongs to m_settings and stays valid as long as the dialog; it goes through void*
// because that is how addAttempt stored it.
const ProxySetting* ConnectDialog::attemptSetting(int row) const
{
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? static_cast<const ProxySetting*>(item->data(settingRole).value<void*>()) : nullptr;
}

QString ConnectDialog::attemptLog(int row) const
{
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(logRole).toString() : QString();
}

// When the selection goes away currentRow is -1, attemptLog returns an empty string and the box is
// cleared.
void ConnectDialog::connectionClicked(int currentRow, int, int, int)
{
    m_statusBox->setPlainText(attemptLog(currentRow));
}

void ConnectDialog::retry()
{
    const ProxySetting* selected = attemptSetting(m_table->currentRow());
    if (!selected || !m_initializer)
        return;
    // The row may go while the attempt runs; the attempt works on a copy.
    const ProxySetting way = *selected;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool connected = m_initializer->run(way);
    QApplication::restoreOverrideCursor();
    if (connected)
        accept();
}

void ConnectDialog::createNewConnection()
{
    ProxySetting entered;
    // The initializer is tested first, so without one the proxy dialog is not opened at all; a
    // refused dialog starts no attempt.
    if (!m_initializer || !ProxySettingDialog::ask(entered))
        return;
    // The attempt shows up as a new row, which the initializer adds. A way
    // that connects ends the dialog as a retry does: left open, the user
    // could only connect a second time over the first connection.
    if (m_initializer->run(entered))
        accept();
}

