#pragma once
// Base of the program's simple dialogs: a centred row with "OK" and
// "Abbrechen" below the subclass's content. The buttons are connected the
// first time the dialog becomes visible, by connectButtons(): by default OK
// accepts and Abbrechen rejects; a subclass may send OK to a slot of its own.
//
//   auto* layout = new QVBoxLayout(this);
//   layout->addWidget(content);
//   setContentWidget(layout);   // last: appends the button row
//
// GUI thread only.

#include <QDialog>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;

class OkCancelDialog : public QDialog {
    Q_OBJECT
public:
    explicit OkCancelDialog(QWidget* parent = nullptr);
    // Cuts what the children send to the dialog: QDialog's destructor hides
    // the window, which moves the focus out of an edit field, and its
    // editingFinished must not reach a subclass whose part is already gone.
    ~OkCancelDialog() override;

    // Appends the button row to the end of the subclass's layout.
    void setContentWidget(QBoxLayout* layout);

    void setVisible(bool visible) override;

    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    bool buttonsConnected() const { return m_buttonsConnected; }

protected:
    virtual void connectButtons();

    QHBoxLayout* m_buttonRow;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;

private:
    bool m_buttonsConnected = false;
};
