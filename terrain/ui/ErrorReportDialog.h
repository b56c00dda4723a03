#pragma once
// Offers to send an error report to the support address by mail. The
// connection dialog of the network client opens it with the text it shows
// when the remote configuration could not be fetched; the program shows it
// with the text of a fatal error before it ends. The report text stands
// below the question. "Fehlerbericht >>"
// shows the program's two log files below the question; "Senden" hands a
// mail with the report to the desktop's mail program and tells the user how
// to send the logs by hand when no mail program takes it.
//
// Reads ERROR_REPORT/MAIL_RECIPIENT, ERROR_REPORT/MAIL_ADDRESS,
// ERROR_REPORT/MAIL_SUBJECT and ERROR_REPORT/STATUS_IMAGE.
//
// GUI thread only.

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QSize;
class QTextBrowser;
class QUrl;

class ErrorReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ErrorReportDialog(const std::string& reportText);

    QTextBrowser* logView() const { return m_logView; }
    QLabel* logLabel() const { return m_logLabel; }
    QPushButton* toggleButton() const { return m_toggleButton; }

    // The size remembered by the last showLogs() of any instance; (-1, -1)
    // before the first.
    static QSize rememberedSize();
    static void forgetSize();

public slots:
    void sendReport();
    void showLogs();
    void setErrorReportButtonText();

private:
    std::string m_reportText;
    QTextBrowser* m_logView;
    QLabel* m_logLabel;
    QPushButton* m_toggleButton;
};

// Hands a mail to the desktop's mail program as a mailto: address: the
// recipient's address, the subject and the body, followed by the names of
// the files to attach (a mailto: address carries no attachments, so the
// user attaches them; the recipient's display name is not carried either).
// False, and nothing opened, when the address is not a plain mail address
// (a "?" or "&" in it could add headers or attachments of its own) or when
// no mail program takes the address.
bool sendMail(const std::string& recipientName, const std::string& recipientAddress, const std::string& subject,
    const std::string& body, const std::vector<std::string>& attachmentPaths,
    const std::vector<std::string>& attachmentNames);

// The mailto: address that sendMail opens; invalid when the recipient's
// address is refused.
QUrl supportMailUrl(const std::string& recipientAddress, const std::string& subject, const std::string& body,
    const std::vector<std::string>& attachmentNames);
