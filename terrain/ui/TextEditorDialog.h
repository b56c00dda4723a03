#pragma once
// A modal rich-text editor for descriptions: a tool bar with clipboard,
// undo/redo, font family, size and colour, bold/underline/italic and
// paragraph alignment, the text area, and OK/Cancel.
//
//   QString text = description;
//   if (TextEditorDialog::edit(tr("Edit property description..."), text, true, this))
//       description = text;   // the edited HTML
//
// The tool bar follows the character format at the cursor. While it is being
// brought in line with the text, `reacting` is false and the editing slots do
// nothing, so that the synchronisation never writes back into the text.
//
// GUI thread only.

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

class QAction;
class QActionGroup;
class QColor;
class QComboBox;
class QPushButton;
class QTextEdit;
class QToolBar;

class TextEditorDialog : public QDialog {
    Q_OBJECT
public:
    TextEditorDialog(const QString& title, QWidget* parent = nullptr);
    ~TextEditorDialog() override;

    // Edits text in place, as HTML or as plain text. OK replaces text with
    // the dialog's content and returns true (also when nothing was changed);
    // Cancel leaves it and returns false.
    static bool edit(const QString& title, QString& text, bool html, QWidget* parent = nullptr);

    // The 17 text colours the colour box offers, in its order.
    static const QColor& tableColor(int index);
    static constexpr int kColorCount = 17;

    virtual QString getPlainText() const;
    virtual QString getHtml() const;

    QTextEdit* textEditor() const { return textEdit; }
    QComboBox* familyChooser() const { return familyBox; }
    QComboBox* sizeChooser() const { return sizeBox; }
    QComboBox* colorChooser() const { return colorBox; }
    QAction* boldButton() const { return boldAction; }
    QAction* italicButton() const { return italicAction; }
    QAction* underlineButton() const { return underlineAction; }
    QAction* leftButton() const { return leftAction; }
    QAction* centerButton() const { return centerAction; }
    QAction* rightButton() const { return rightAction; }
    QToolBar* tools() const { return toolBar; }
    QPushButton* acceptButton() const { return okButton; }
    QPushButton* rejectButton() const { return cancelButton; }

protected Q_SLOTS:
    virtual void onAcceptClicked();
    virtual void onCancelClicked();
    virtual void onBoldClicked(bool checked);
    virtual void onItalicClicked(bool checked);
    virtual void onUnderlinedClicked(bool checked);
    virtual void onAlignmentChanged(QAction* action);
    virtual void onEditStateChanged();
    virtual void onFontSelected(int index);
    virtual void onFontSizeSelected(int index);
    virtual void onFontColorSelected(int index);

private:
    QAction* addTool(const QString& text, const QString& toolTip, const char* icon);

    bool reacting = false;
    QVBoxLayout mainLayout;
    QHBoxLayout buttonLayout;
    QTextEdit* textEdit = nullptr;
    QToolBar* toolBar = nullptr;
    QWidget* buttonRow = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QAction* underlineAction = nullptr;
    QAction* italicAction = nullptr;
    QAction* boldAction = nullptr;
    QActionGroup* alignGroup = nullptr;
    QAction* leftAction = nullptr;
    QAction* centerAction = nullptr;
    QAction* rightAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* cutAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* pasteAction = nullptr;
    QComboBox* familyBox = nullptr;
    QComboBox* sizeBox = nullptr;
    QComboBox* colorBox = nullptr;
};
