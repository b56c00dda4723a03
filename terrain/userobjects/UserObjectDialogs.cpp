/*
 * Lets the user pick a group from a tree or enter a name for an object. Each dialog has a static
 * entry point that builds it on the stack, runs it through runDialog() and hands back plain
 * values, so no widget outlives the call. The group dialog settles its answer in m_result as it
 * closes, through accept() or reject(); the name dialog has its fields read after it was
 * confirmed.
 */
#include "terrain/userobjects/UserObjectDialogs.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/userobjects/UserGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace ugo {

namespace {

QString groupName(const UserGroup* group)
{
    return QString::fromStdWString(group->name());
}

} // namespace

UserGroupSelectionDialog::UserGroupSelectionDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_label(new QLabel(this))
    , m_tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("UserGroupSelectionDialog"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_tree->setColumnCount(1);
    m_tree->header()->hide();
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_tree);
    auto* buttons = new QWidget(this);
    buttons->setMaximumWidth(256);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* ok = new QPushButton(tr("&OK"), buttons);
    auto* cancel = new QPushButton(tr("&Abbrechen"), buttons);
    ok->setObjectName(QStringLiteral("okButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setMaximumWidth(128);
    cancel->setMaximumWidth(128);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addWidget(buttons, 0, Qt::AlignRight);
    // Both slots are virtual, so the overrides below run and settle m_result before the dialog
    // closes.
    connect(ok, &QPushButton::clicked, this, &UserGroupSelectionDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &UserGroupSelectionDialog::reject);
}

QString UserGroupSelectionDialog::selectGroup(
    const QString& title, const QString& prompt, UserGroup* root, QWidget* parent)
{
    if (!root)
        return QString();
    UserGroupSelectionDialog dialog(title, parent);
    dialog.ask(root, prompt);
    return dialog.result();
}

void UserGroupSelectionDialog::accept()
{
    // With no current item the path is "/", not empty, so a confirmed dialog stays distinct from a
    // cancelled one.
    m_result = itemPath(m_tree->currentItem());
    QDialog::accept();
}

void UserGroupSelectionDialog::reject()
{
    // QDialog also routes Escape and the window's close button here, so they too give the empty
    // path that means cancelled.
    m_result.clear();
    QDialog::reject();
}

void UserGroupSelectionDialog::fillTree(UserGroup* root)
{
    m_tree->clear();
    if (!root)
        return;
    m_tree->setUpdatesEnabled(false);
    auto* top = new QTreeWidgetItem(m_tree, QStringList { groupName(root) });
    addChildGroups(top, root);
    m_tree->setUpdatesEnabled(true);
    // With the root current from the start, confirming at once returns the root's path.
    m_tree->setCurrentItem(top);
    top->setExpanded(true);
}

void UserGroupSelectionDialog::addChildGroups(QTreeWidgetItem* item, UserGroup* group)
{
    if (!item || !group)
        return;
    const auto& groups = group->groups();
    for (int i = 0; i < groups.count(); ++i) {
        UserGroup* sub = groups.at(i);
        auto* child = new QTreeWidgetItem(item, QStringList { groupName(sub) });
        addChildGroups(child, sub);
    }
}

bool UserGroupSelectionDialog::ask(UserGroup* root, const QString& prompt)
{
    m_label->setText(prompt);
    fillTree(root);
    return runDialog(*this) == QDialog::Accepted;
}

QString UserGroupSelectionDialog::itemPath(const QTreeWidgetItem* item)
{
    if (!item)
        return QStringLiteral("/");
    // The recursion ends above the top item with "/". For Sub below Root it builds "/", then
    // "//Root", then "//Root/Sub"; the doubled slash is that end value followed by the separator.
    return itemPath(item->parent()) + QLatin1Char('/') + item->text(0);
}

UserGeoObjectNameInputDialog::UserGeoObjectNameInputDialog(QWidget* parent)
    : OkCancelDialog(parent)
    , m_label(new QLabel(this))
    , m_edit(new QLineEdit(this))
    , m_choice(new QComboBox(this))
    , m_createGroup(new QCheckBox(tr("Gruppe für das Objekt anlegen"), this))
{
    setObjectName(QStringLiteral("UserGeoObjectNameInputDialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    m_edit->setObjectName(QStringLiteral("nameEdit"));
    m_choice->setObjectName(QStringLiteral("nameChoice"));
    m_choice->setEditable(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    // Both name fields are built here; ask() hides the one it does not need, and a hidden widget
    // takes no room in the layout.
    layout->addWidget(m_edit);
    layout->addWidget(m_choice);
    layout->addSpacing(5);
    layout->addWidget(m_createGroup);
    setContentWidget(layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool UserGeoObjectNameInputDialog::ask(QWidget* parent, const QString& title, const QString& prompt,
    const QStringList& proposals, QString& name, bool* createGroup)
{
    UserGeoObjectNameInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.m_label->setText(prompt);
    // None or one proposal uses the line edit, two or more the combo box. For an empty list
    // value(0) gives an empty string, where at(0) would be out of range.
    const bool several = proposals.size() > 1;
    if (several) {
        dialog.m_choice->addItems(proposals);
        dialog.m_choice->setCurrentIndex(0);
        dialog.m_edit->hide();
        dialog.m_choice->setFocus();
    } else {
        // Without a proposal the name starts empty.
        dialog.m_edit->setText(proposals.value(0));
        dialog.m_edit->selectAll();
        dialog.m_choice->hide();
        dialog.m_edit->setFocus();
    }
    if (!createGroup)
        dialog.m_createGroup->hide();
    else
        dialog.m_createGroup->setChecked(*createGroup);
    // On cancel neither name nor createGroup is written, so the caller's values survive.
    if (runDialog(dialog) != QDialog::Accepted)
        return false;
    // The combo box is editable, so currentText() may be a text that is not among the proposals.
    name = several ? dialog.m_choice->currentText() : dialog.m_edit->text();
    if (createGroup)
        *createGroup = dialog.m_createGroup->isChecked();
    return true;
}

} // namespace ugo
