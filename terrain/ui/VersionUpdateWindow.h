#pragma once
// The small window with the program's version information: a bold heading,
// the version label and an "Ok" button, which closes it (rejected). When a
// downloaded update waits (setUpdateAvailable), "Update installieren" shows
// beside it and accepts the window; the caller then starts the installation
// of the update. GUI thread only.

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class VersionUpdateWindow : public QDialog {
    Q_OBJECT
public:
    VersionUpdateWindow(QWidget* parent, const QString& title);

    // The label shows three blanks followed by the text.
    void setVersionText(const QString& text);

    QLabel* versionLabel() const { return m_versionLabel; }
    // Shows or hides "Update installieren" (hidden at first).
    void setUpdateAvailable(bool available);

    QPushButton* okButton() const { return m_okButton; }
    QPushButton* installButton() const { return m_installButton; }

private Q_SLOTS:
    void installUpdatesRequest();

private:
    QHBoxLayout* m_buttonRow;
    QVBoxLayout* m_layout;
    QPushButton* m_okButton;
    QPushButton* m_installButton;
    QLabel* m_versionLabel;
};
