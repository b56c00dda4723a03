/*
 * Shows the report text with a question, unfolds the two log files on demand and turns a confirmed
 * report into a mailto: address. The toggle button drives showLogs, which reads the logs afresh at
 * each unfolding and swaps the dialog size with one remembered for all instances. Sending runs
 * from sendReport through sendMail to supportMailUrl, which builds the address, and then to the
 * openUrl hook, which opens it. If any of these steps fails, sendReport tells the user which files
 * to mail by hand.
 */
#include "terrain/ui/ErrorReportDialog.h"

#include "terrain/base/LogRerouting.h"
#include "terrain/base/DialogHooks.h"

#include "config/IniParameter.h"
#include "foundation/FileOperationThread.h"
#include "foundation/ImageLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSize>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> mailRecipient("ERROR_REPORT/MAIL_RECIPIENT", "3D Velmarok Support");
const IniParameter<std::string> mailAddress("ERROR_REPORT/MAIL_ADDRESS", "support@velmarok.example");
const IniParameter<std::string> mailSubject("ERROR_REPORT/MAIL_SUBJECT", "");
const IniParameter<std::string> statusImage("ERROR_REPORT/STATUS_IMAGE", "");

// Shown logs are cut to their last bytes: a log of a long session would
// otherwise take the text view minutes to lay out.
constexpr qint64 kMaxShownLogBytes = qint64(2) << 20;

// A function-local static, so the size outlives a dialog and is shared by all of them. The
// negative size means that nothing is remembered yet; showLogs tests for it before resizing.
QSize& rememberedDialogSize()
{
    static QSize size(-1, -1);
    return size;
}

// The file's content as 8-bit text (its last kMaxShownLogBytes); nothing
// when it does not open.
bool readLog(const std::string& path, QString& text)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A log of 5 MiB is read from byte 3 MiB on, so the shown text may begin in the middle of a
    // line. The limit on read() also holds when the log grows after its size was taken.
    if (file.size() > kMaxShownLogBytes)
        file.seek(file.size() - kMaxShownLogBytes);
    text = QString::fromLocal8Bit(file.read(kMaxShownLogBytes));
    return true;
}

// For the free functions below, which have no tr() of their own; the context is the dialog's class
// name, so their texts share its translations.
QString translated(const char* text)
{
    return QCoreApplication::translate("ErrorReportDialog", text);
}

} // namespace

ErrorReportDialog::ErrorReportDialog(const std::string& reportText)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_reportText(reportText)
    , m_logView(new QTextBrowser)
    , m_logLabel(new QLabel(tr("Fehlerbericht:")))
    , m_toggleButton(new QPushButton)
{
    setWindowTitle(tr("Fehlerbericht senden"));

    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    const std::string imageName = statusImage.get();
    picture->setObjectName(QStringLiteral("statusImage"));
    if (!imageName.empty())
        picture->setPixmap(ImageLoader::loadPixmap(imageName));
    top->addWidget(picture);
    auto* question = new QLabel(tr("Beim Ausführen des Viewers ist leider ein Problem aufgetreten.\n\n"
                                   "Möchten Sie einen Fehlerbericht an den Support schicken?"));
    question->setAlignment(Qt::AlignCenter);
    top->addWidget(question);

    m_logView->setMinimumSize(400, 300);
    m_logView->hide();
    m_logLabel->hide();

    auto* buttons = new QHBoxLayout;
    auto* send = new QPushButton(tr("Senden"));
    auto* cancel = new QPushButton(tr("Abbrechen"));
    // Nothing leaves the machine on a stray Return: sending is a click.
    send->setAutoDefault(false);
    m_toggleButton->setAutoDefault(false);
    cancel->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(send, 0, Qt::AlignHCenter);
    buttons->addWidget(cancel, 0, Qt::AlignHCenter);
    buttons->addWidget(m_toggleButton, 0, Qt::AlignHCenter);
    buttons->addStretch();

    // The widgets above were created without a parent. This layout belongs to the dialog, so
    // adding them and the nested layouts to it makes the dialog their owner.
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    // What went wrong, in the words of the error line.
    if (!m_reportText.empty()) {
        auto* report = new QLabel(QString::fromStdString(m_reportText));
        report->setObjectName(QStringLiteral("reportText"));
        report->setWordWrap(true);
        // Without this the label would guess the format, and a report containing something like a
        // tag could be rendered as rich text instead of shown literally.
        report->setTextFormat(Qt::PlainText);
        report->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addSpacing(10);
        column->addWidget(report);
    }
    column->addSpacing(10);
    column->addWidget(m_logLabel);
    column->addWidget(m_logView);
    column->addSpacing(10);
    column->addLayout(buttons);

    connect(send, &QPushButton::clicked, this, &ErrorReportDialog::sendReport);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Qt calls the slots of one signal in the order of their connection. showLogs must come first,
    // because setErrorReportButtonText derives the caption from the visibility that showLogs has
    // just changed.
    connect(m_toggleButton, &QPushButton::clicked, this, &ErrorReportDialog::showLogs);
    connect(m_toggleButton, &QPushButton::clicked, this, &ErrorReportDialog::setErrorReportButtonText);
    setErrorReportButtonText();
}

QSize ErrorReportDialog::rememberedSize()
{
    return rememberedDialogSize();
}

void ErrorReportDialog::forgetSize()
{
    rememberedDialogSize() = QSize(-1, -1);
}

void ErrorReportDialog::setErrorReportButtonText()
{
    // isVisibleTo(this) tells whether the view would show if the dialog did. It therefore also
    // answers correctly in the constructor, where the dialog is not on screen yet and isVisible()
    // would be false in either case.
    m_toggleButton->setText(m_logView->isVisibleTo(this) ? tr("<< Fehlerbericht") : tr("Fehlerbericht >>"));
}

void ErrorReportDialog::showLogs()
{
    // Taken before the visibility changes, since activating the layout may already enlarge the
    // dialog.
    const QSize before = size();
    const bool show = !m_logView->isVisibleTo(this);
    m_logView->setVisible(show);
    m_logLabel->setVisible(show);
    // The minimum size follows the shown widgets now, not at the next event
    // loop pass, so that the resize below is not held at the old minimum.
    layout()->activate();
    if (show) {
        QString text;
        // The result is not needed: if the error log does not open, text stays empty and the
        // output log follows below the separator line.
        readLog(currentErrorLogPath(), text);
        QString output;
        if (readLog(currentOutputLogPath(), output))
            text += QStringLiteral("-------------------------\n") + output;
        m_logView->setPlainText(text);
    }
    // Each toggle swaps the current size with the remembered one. Say the first unfolding starts
    // at 400 x 200: nothing is remembered, so the layout decides the size and 400 x 200 is stored.
    // If the user then enlarges the dialog to 700 x 600, folding returns it to 400 x 200 and
    // stores 700 x 600 for the next unfolding.
    QSize& remembered = rememberedDialogSize();
    if (remembered.width() > 0 && remembered.height() > 0)
        resize(remembered);
    remembered = before;
}

void ErrorReportDialog::sendReport()
{
    const std::string errorLog = currentErrorLogPath();
    const std::string outputLog = currentOutputLogPath();
    const std::string errorCopy = errorLog + ".bak";
    const std::string outputCopy = outputLog + ".bak";
    copyFileWithOverwrite(outputLog, outputCopy, true);
    copyFileWithOverwrite(errorLog, errorCopy, true);

    const std::string address = mailAddress.get();
    // True means only that the address was handed over to be opened, not that the user has sent
    // the mail.
    if (!sendMail(mailRecipient.get(), address, mailSubject.get(), m_reportText, { errorCopy, outputCopy },
            { errorLog, outputLog })) {
        // The message names the logs themselves, because the .bak copies are deleted as soon as it
        // is closed.
        QMessageBox warning(QMessageBox::Warning, tr("Fehler beim Versenden des Fehlerberichts"),
            tr("Der Fehlerbericht konnte nicht automatisch gesendet werden.\n"
               "Möglicherweise ist kein Mailprogramm mit einem Standardaccount eingerichtet.\n\n"
               "Alternativ können Sie die Dateien\n\"%1\" und\n\"%2\"\n über einen Webmailer an %3 schicken.")
                .arg(QString::fromStdString(errorLog), QString::fromStdString(outputLog),
                    QString::fromStdString(address)),
            QMessageBox::Ok, this);
        runDialog(warning);
    }
    removeFile(outputCopy);
    removeFile(errorCopy);
    // The dialog ends as accepted after a failure too, so its result does not tell the caller
    // whether the mail was opened.
    accept();
}

QUrl supportMailUrl(const std::string& recipientAddress, const std::string& subject, const std::string& body,
    const std::vector<std::string>& attachmentNames)
{
    // A plain address only: no "?", "&", "," or blanks that would add
    // recipients, headers or attachments to the mail.
    static const QRegularExpression plainAddress(QStringLiteral("^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    const QString address = QString::fromStdString(recipientAddress);
    // The empty QUrl is invalid, which sendMail recognises as a refusal.
    if (!plainAddress.match(address).hasMatch())
        return QUrl();

    QString text = QString::fromStdString(body);
    if (!attachmentNames.empty()) {
        text += QStringLiteral("\n\n") + translated("Bitte hängen Sie diese Dateien an:");
        for (const std::string& name : attachmentNames)
            text += QStringLiteral("\n") + QString::fromStdString(name);
    }
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    // Encoded in full, so that "&", "=", "+" and "#" in the texts stay text.
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(QString::fromStdString(subject))
        + "&body=" + QUrl::toPercentEncoding(text);
    // The text is already percent-encoded and must not be encoded a second time: "a&b" in the body
    // has become "a%26b", and a line break "%0A".
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool sendMail(const std::string& recipientName, const std::string& recipientAddress, const std::string& subject,
    const std::string& body, const std::vector<std::string>& attachmentPaths,
    const std::vector<std::string>& attachmentNames)
{
    (void)recipientName;
    // The copies cannot travel in a mailto: address; the names tell the user
    // which files to attach.
    (void)attachmentPaths;
    const QUrl url = supportMailUrl(recipientAddress, subject, body, attachmentNames);
    if (!url.isValid())
        return false;
    // The hook may be unset. Calling an empty std::function would throw, so it is tested first and
    // counts as a mail that could not be opened.
    const std::function<bool(const QUrl&)>& open = dialogHooks().openUrl;
    return open && open(url);
}
