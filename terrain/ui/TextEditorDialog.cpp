/*
 * Builds the editor's widgets and keeps tool bar and text in step in both directions. A choice in
 * the tool bar runs a slot that formats the text at the cursor or selection; a cursor move or
 * format change in the text runs onEditStateChanged, which sets the boxes and buttons to match.
 * Both ways share the flag reacting, which starts false and is raised by the constructor once
 * everything is connected. The static edit() covers a dialog's whole life: fill it, run it
 * modally, read the text back, delete it.
 */
#include "terrain/ui/TextEditorDialog.h"

#include "foundation/ImageLoader.h"

#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>

namespace {

// The colour box gets one entry per element in this order, so an index in the box is also an index
// here. Black has to stay first: it is the start colour and what tableColor() falls back to.
const QColor textEditorColors[TextEditorDialog::kColorCount] = { QColor(Qt::black), QColor(Qt::red),
    QColor(Qt::darkRed), QColor(Qt::green), QColor(Qt::darkGreen), QColor(Qt::blue), QColor(Qt::darkBlue),
    QColor(Qt::cyan), QColor(Qt::darkCyan), QColor(Qt::magenta), QColor(Qt::darkMagenta), QColor(Qt::yellow),
    QColor(Qt::darkYellow), QColor(Qt::darkGray), QColor(Qt::gray), QColor(Qt::lightGray), QColor(Qt::white) };

const char textEditorDefaultFamily[] = "Arial";

// The box's entry of exactly this text; -1 when there is none.
int exactEntry(const QComboBox* box, const QString& text)
{
    return box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

} // namespace

const QColor& TextEditorDialog::tableColor(int index)
{
    // An index outside the table gives the first colour: -1 and 17 both return black, 16 returns
    // white.
    return textEditorColors[index < 0 || index >= kColorCount ? 0 : index];
}

TextEditorDialog::TextEditorDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);

    textEdit = new QTextEdit(this);
    toolBar = new QToolBar(this);
    toolBar->setFixedHeight(32);
    buttonRow = new QWidget(this);
    buttonRow->setMaximumWidth(256);
    okButton = new QPushButton(tr("&OK"), buttonRow);
    okButton->setMinimumHeight(25);
    okButton->setMaximumWidth(128);
    cancelButton = new QPushButton(tr("&Abbrechen"), buttonRow);
    cancelButton->setMaximumHeight(25);
    cancelButton->setMaximumWidth(128);

    cutAction = addTool(tr("Ausschneiden"), tr("Ausschneiden"), "tedit_cut.png");
    copyAction = addTool(tr("Kopieren"), tr("Kopieren"), "tedit_copy.png");
    pasteAction = addTool(tr("Einfügen"), tr("Einfügen"), "tedit_paste.png");
    toolBar->addSeparator();
    undoAction = addTool(tr("Rückgängig"), tr("Rückgängig"), "tedit_undo.png");
    redoAction = addTool(tr("Wiederherstellen"), tr("Wiederherstellen"), "tedit_redo.png");
    toolBar->addSeparator();

    familyBox = new QComboBox(toolBar);
    familyBox->setMinimumWidth(128);
    familyBox->addItems(QFontDatabase().families());
    toolBar->addWidget(familyBox);

    sizeBox = new QComboBox(toolBar);
    sizeBox->setMinimumWidth(48);
    // The entries run without gaps, so a size sits at index size - 8: 12 points is entry 4, 48
    // points is entry 40.
    for (int size = 8; size <= 48; ++size)
        sizeBox->addItem(QString::number(size));
    toolBar->addWidget(sizeBox);

    colorBox = new QComboBox(toolBar);
    colorBox->setMinimumWidth(48);
    // The entries have a swatch but no text, so a colour can be found by its index only, not by
    // findText() as with family and size.
    for (const QColor& color : textEditorColors) {
        QPixmap swatch(16, 8);
        swatch.fill(color);
        colorBox->addItem(QIcon(swatch), QString());
    }
    toolBar->addWidget(colorBox);

    boldAction = addTool(tr("Fett"), tr("Fett"), "tedit_bold.png");
    underlineAction = addTool(QStringLiteral("Unterstrichen"), tr("Unterstrichen"), "tedit_underlined.png");
    italicAction = addTool(tr("Kursiv"), tr("Kursiv"), "tedit_italic.png");
    for (QAction* action : { boldAction, underlineAction, italicAction })
        action->setCheckable(true);
    toolBar->addSeparator();

    // The exclusive group keeps one alignment button checked at a time; checking one unchecks the
    // others.
    alignGroup = new QActionGroup(this);
    alignGroup->setExclusive(true);
    leftAction = addTool(tr("Linksbündig"), tr("Linksbündig"), "tedit_left.png");
    centerAction = addTool(tr("Zentriert"), tr("Zentriert"), "tedit_center.png");
    rightAction = addTool(tr("Rechtsbündig"), tr("Rechtsbündig"), "tedit_right.png");
    for (QAction* action : { leftAction, centerAction, rightAction }) {
        action->setCheckable(true);
        alignGroup->addAction(action);
    }

    mainLayout.addWidget(toolBar);
    mainLayout.addWidget(textEdit);
    mainLayout.addWidget(buttonRow, 0, Qt::AlignRight);
    // Both layouts are members of the dialog, not heap objects; setLayout() still makes the widget
    // their QObject parent. See the destructor for why that works.
    setLayout(&mainLayout);
    buttonLayout.addWidget(okButton);
    buttonLayout.addWidget(cancelButton);
    buttonRow->setLayout(&buttonLayout);

    connect(okButton, &QAbstractButton::clicked, this, &TextEditorDialog::onAcceptClicked);
    connect(cancelButton, &QAbstractButton::clicked, this, &TextEditorDialog::onCancelClicked);
    QTextDocument* document = textEdit->document();
    // undo() and redo() are overloaded in QTextDocument, so QOverload<> picks the ones without
    // argument. These connections belong to the document the editor has now; giving textEdit
    // another document would not carry them over.
    connect(undoAction, &QAction::triggered, document, QOverload<>::of(&QTextDocument::undo));
    // Qt calls slots in the order they were connected, so the tool bar is read from the text after
    // the undo, not before it. Redo works the same way.
    connect(undoAction, &QAction::triggered, this, &TextEditorDialog::onEditStateChanged);
    connect(redoAction, &QAction::triggered, document, QOverload<>::of(&QTextDocument::redo));
    connect(redoAction, &QAction::triggered, this, &TextEditorDialog::onEditStateChanged);
    connect(copyAction, &QAction::triggered, textEdit, &QTextEdit::copy);
    connect(cutAction, &QAction::triggered, textEdit, &QTextEdit::cut);
    connect(pasteAction, &QAction::triggered, textEdit, &QTextEdit::paste);
    // copyAvailable reports whether there is a selection, so copy and cut can be used only while
    // text is selected.
    connect(textEdit, &QTextEdit::copyAvailable, copyAction, &QAction::setEnabled);
    connect(textEdit, &QTextEdit::copyAvailable, cutAction, &QAction::setEnabled);
    connect(textEdit, &QTextEdit::undoAvailable, undoAction, &QAction::setEnabled);
    connect(textEdit, &QTextEdit::redoAvailable, redoAction, &QAction::setEnabled);
    connect(boldAction, &QAction::toggled, this, &TextEditorDialog::onBoldClicked);
    connect(italicAction, &QAction::toggled, this, &TextEditorDialog::onItalicClicked);
    connect(underlineAction, &QAction::toggled, this, &TextEditorDialog::onUnderlinedClicked);
    connect(alignGroup, &QActionGroup::triggered, this, &TextEditorDialog::onAlignmentChanged);
    // Connected after the boxes were filled: adding the first item already moves a combo box from
    // index -1 to 0 and would emit currentIndexChanged.
    connect(familyBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TextEditorDialog::onFontSelected);
    connect(sizeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TextEditorDialog::onFontSizeSelected);
    connect(colorBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TextEditorDialog::onFontColorSelected);
    connect(textEdit, &QTextEdit::currentCharFormatChanged, this, &TextEditorDialog::onEditStateChanged);
    connect(textEdit, &QTextEdit::cursorPositionChanged, this, &TextEditorDialog::onEditStateChanged);

    // Start state. The family "Arial" where the font database lists it under
    // that name, else the face that the name resolves to here.
    reacting = true;
    // From here on reacting is true, so the choices below go through the slots and into the
    // editor's current format, not just into the boxes.
    int family = exactEntry(familyBox, QString::fromLatin1(textEditorDefaultFamily));
    if (family < 0)
        family = exactEntry(familyBox, QFontInfo(QFont(QString::fromLatin1(textEditorDefaultFamily))).family());
    if (family >= 0) {
        // A combo box emits nothing when it is set to the index it already has. If the wanted
        // family is entry 0, which filling the box selected, the slot has to be called directly or
        // the text would not get the family.
        if (familyBox->currentIndex() == family)
            onFontSelected(family);
        else
            familyBox->setCurrentIndex(family);
    }
    // A font set in pixels has a pointSize() of -1; no entry matches that, and the box stays where
    // it is. A 9 point font gives entry 1.
    const int size = exactEntry(sizeBox, QString::number(textEdit->currentFont().pointSize()));
    if (size >= 0) {
        if (sizeBox->currentIndex() == size)
            onFontSizeSelected(size);
        else
            sizeBox->setCurrentIndex(size);
    }
    // This only marks the button: setChecked() does not emit the group's triggered signal, so
    // onAlignmentChanged does not run.
    leftAction->setChecked(true);
    // The undo and redo signals report later changes only, so the state at the start is read once
    // from the document.
    undoAction->setEnabled(document->isUndoAvailable());
    redoAction->setEnabled(document->isRedoAvailable());
    copyAction->setEnabled(false);
    cutAction->setEnabled(false);
    // Black is entry 0 and normally selected already, so it needs the same direct call as the
    // family above.
    if (colorBox->currentIndex() == 0)
        onFontColorSelected(0);
    else
        colorBox->setCurrentIndex(0);
}

// Members are destroyed before the QWidget base deletes the child widgets. The two layouts
// therefore detach themselves from the dialog and from buttonRow first, and are not deleted a
// second time as children.
TextEditorDialog::~TextEditorDialog() = default;

// Adds one action at the end of the tool bar, so the order of calls in the constructor is the
// order of the buttons. Without an icon the button shows the action's text.
QAction* TextEditorDialog::addTool(const QString& text, const QString& toolTip, const char* icon)
{
    QAction* action = toolBar->addAction(text);
    action->setToolTip(toolTip);
    const QIcon image = ImageLoader::loadIcon(icon);
    if (!image.isNull())
        action->setIcon(image);
    return action;
}

bool TextEditorDialog::edit(const QString& title, QString& text, bool html, QWidget* parent)
{
    // The QPointer turns null if the dialog is destroyed during exec(). In that case neither the
    // dialog nor its text may be touched, and the caller's text stays unchanged.
    QPointer<TextEditorDialog> dialog = new TextEditorDialog(title, parent);
    if (html)
        dialog->textEdit->setHtml(text);
    else
        dialog->textEdit->setPlainText(text);
    const int result = dialog->exec();
    // The parent may have gone while the dialog ran, taking the dialog along.
    if (!dialog)
        return false;
    const bool accepted = result == QDialog::Accepted;
    // The content has to be fetched before the dialog is deleted, since the editor and its
    // document go with it.
    if (accepted)
        text = html ? dialog->getHtml() : dialog->getPlainText();
    delete dialog.data();
    return accepted;
}

QString TextEditorDialog::getPlainText() const
{
    return textEdit->document()->toPlainText();
}

QString TextEditorDialog::getHtml() const
{
    return textEdit->document()->toHtml();
}

void TextEditorDialog::onAcceptClicked()
{
    accept();
}

void TextEditorDialog::onCancelClicked()
{
    reject();
}

// Tied to toggled, which setChecked() emits as well. When onEditStateChanged sets the button, this
// slot runs too, and reacting is what stops it; the same holds for italic and underline.
void TextEditorDialog::onBoldClicked(bool checked)
{
    if (reacting)
        textEdit->setFontWeight(checked ? 99 : 0);
}

void TextEditorDialog::onItalicClicked(bool checked)
{
    if (reacting)
        textEdit->setFontItalic(checked);
}

void TextEditorDialog::onUnderlinedClicked(bool checked)
{
    if (reacting)
        textEdit->setFontUnderline(checked);
}

// The group emits triggered for a user's choice. The alignment goes to the paragraph at the cursor
// or the selected paragraphs, not to single characters.
void TextEditorDialog::onAlignmentChanged(QAction* action)
{
    if (!reacting)
        return;
    if (action == leftAction)
        textEdit->setAlignment(Qt::AlignLeft);
    else if (action == centerAction)
        textEdit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else if (action == rightAction)
        textEdit->setAlignment(Qt::AlignRight);
}

// Takes over the format at the cursor into the tool bar. Each setCurrentIndex() and setChecked()
// below may call one of the editing slots at once, so reacting must stay false until the last of
// them is done.
void TextEditorDialog::onEditStateChanged()
{
    reacting = false;
    const QTextCharFormat format = textEdit->currentCharFormat();
    const QFont font = format.font();

    QString family = font.family();
    if (family.isEmpty())
        family = QString::fromLatin1(textEditorDefaultFamily);
    // A family the box does not list leaves the former entry showing, and so do a size outside 8
    // to 48 and a colour outside the table; the text itself keeps its format.
    const int familyIndex = exactEntry(familyBox, family);
    if (familyIndex >= 0)
        familyBox->setCurrentIndex(familyIndex);
    const int sizeIndex = exactEntry(sizeBox, QString::number(font.pointSize()));
    if (sizeIndex >= 0)
        sizeBox->setCurrentIndex(sizeIndex);

    const QColor color = textEdit->textColor();
    for (int i = 0; i < kColorCount; ++i)
        if (textEditorColors[i] == color) {
            colorBox->setCurrentIndex(i);
            break;
        }

    italicAction->setChecked(format.fontItalic());
    underlineAction->setChecked(format.fontUnderline());
    boldAction->setChecked(format.fontWeight() > 50);

    const Qt::Alignment alignment = textEdit->alignment();
    // Left is the fallback for an alignment none of the tests below recognises, such as justified
    // text.
    QAction* aligned = leftAction;
    if (alignment & Qt::AlignLeft)
        aligned = leftAction;
    else if (alignment & (Qt::AlignHCenter | Qt::AlignVCenter))
        aligned = centerAction;
    else if (alignment & Qt::AlignRight)
        aligned = rightAction;
    // The exclusive group unchecks the other two buttons.
    aligned->setChecked(true);
    reacting = true;
}

void TextEditorDialog::onFontSelected(int index)
{
    // The index is -1 when a box has no current entry, and there is no item text to apply then.
    if (reacting && index >= 0)
        textEdit->setFontFamily(familyBox->itemText(index));
}

void TextEditorDialog::onFontSizeSelected(int index)
{
    if (!reacting || index < 0)
        return;
    // The entry's text is the size itself, so no table is needed; a text that is not a positive
    // number is ignored.
    bool ok = false;
    const double size = sizeBox->itemText(index).toDouble(&ok);
    if (ok && size > 0)
        textEdit->setFontPointSize(size);
}

void TextEditorDialog::onFontColorSelected(int index)
{
    // The upper bound keeps the index inside the table even if the box, which colorChooser() hands
    // out, is given more entries.
    if (reacting && index >= 0 && index < kColorCount)
        textEdit->setTextColor(textEditorColors[index]);
}
