#pragma once
// The base of the program's simple dialogs: a content area above a centred
// row with an "OK" and an "Abbrechen" button (texts settable). OK accepts,
// Abbrechen rejects. GUI thread only.

#include <QDialog>

class QLayout;
class QPushButton;

class OkCancelDialog : public QDialog {
    Q_OBJECT
public:
    explicit OkCancelDialog(QWidget* parent = nullptr);
    ~OkCancelDialog() override;

    // The content above the buttons (taken over by the dialog).
    void setContentLayout(QLayout* layout);
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLayout* m_content = nullptr;
};
