#pragma once
// The connection overview: one row per attempt to reach the server (directly
// or through a proxy) with its status log, and buttons to try the selected
// way again, to enter a new proxy, or to give up. A ConnectionInitializer
// drives the attempts: it registers itself with setInitializer, adds a row
// per attempt (addAttempt), reports progress (setAttemptStatus) and failures
// (showAttemptError), and runs the dialog modally when no attempt succeeded.
// The dialog calls the initializer's run for a retry or a new proxy; it ends
// accepted when such an attempt succeeded. Giving up (Abbrechen, closing the
// window) ends it rejected and nothing more: a server that is away or answers
// wrongly is no fault of the program, so no error report is offered (the
// text given to the constructor is kept for the caller).
//
// Rows: column 0 "Proxy-Verbindung" or "Direkt-Verbindung" with the row's
// log (Qt::UserRole) and a pointer to the dialog's own copy of the way
// (Qt::UserRole + 1, a void*); column 1 host:port of a proxy or the
// initializer's target text; column 2 where a proxy was read from.
//
// Proxy credentials are never shown. GUI thread only; the attempts run on
// it too, so adding a row or a status lets pending events through.

#include <QDialog>

#include <exception>
#include <memory>
#include <string>
#include <vector>

class ConnectionInitializer;
class QTableWidget;
class QTextEdit;
class QPushButton;
struct ProxySetting;

class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    ConnectDialog(QWidget* parent, const QString& errorReportText);
    ~ConnectDialog() override;

    void setInitializer(ConnectionInitializer* initializer) { m_initializer = initializer; }
    ConnectionInitializer* initializer() const { return m_initializer; }

    // Appends a row for an attempt through that way and selects it.
    void addAttempt(const ProxySetting& setting, const QString& targetText);
    // Appends the text of the status code to the selected row's log:
    // 0 connecting, 1 connected, 2 data received, 3 receive failed, 4 the
    // proxy could not receive the data from detail; other codes an empty line.
    void setAttemptStatus(int code, const QString& detail = QString());
    // Appends the error's message to the last row's log and shows that log.
    void showAttemptError(const std::exception& error);
    // The error shown in the dialog when there is one, else logged as a
    // warning.
    static void reportAttemptError(ConnectDialog* dialog, const std::exception& error);

    // The way of a row; null for a row that does not exist.
    const ProxySetting* attemptSetting(int row) const;
    QString attemptLog(int row) const;

    QTableWidget* table() const { return m_table; }
    QTextEdit* statusBox() const { return m_statusBox; }
    QPushButton* newProxyButton() const { return m_newProxyButton; }
    QPushButton* retryButton() const { return m_retryButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    const QString& errorReportText() const { return m_errorReportText; }

private Q_SLOTS:
    void retry();
    void createNewConnection();
    void connectionClicked(int currentRow, int currentColumn, int previousRow, int previousColumn);

private:
    void appendToLog(int row, const QString& text);

    ConnectionInitializer* m_initializer = nullptr;
    QTableWidget* m_table;
    QTextEdit* m_statusBox;
    QPushButton* m_newProxyButton;
    QPushButton* m_retryButton;
    QPushButton* m_cancelButton;
    QString m_errorReportText;
    std::vector<std::unique_ptr<ProxySetting>> m_settings; // one per row
};
