#pragma once
// The two small dialogs of the user's objects: the choice of a user group
// (the tree of groups, no objects) and the name of a new object, typed or
// chosen from proposals, with an optional "create a group for it" box.
//
//   const QString path = ugo::UserGroupSelectionDialog::selectGroup(
//       tr("Von GPX importieren..."), tr("Bitte wählen Sie eine Gruppe:"), manager.root(), nullptr);
//   // "//Eigene Touren/Sommer", empty when cancelled
//
//   QString name;
//   if (ugo::UserGeoObjectNameInputDialog::ask(nullptr, caption, prompt, { L"Gipfel" }, name, nullptr)) ...
//
// Both run through the program's dialog runner (runDialog), so that tests
// answer them. GUI thread only.

#include "terrain/base/OkCancelDialog.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace ugo {

class UserGroup;

class UserGroupSelectionDialog : public QDialog {
    Q_OBJECT
public:
    UserGroupSelectionDialog(const QString& title, QWidget* parent = nullptr);

    // The path of the group the user chose ("//Root/Sub"), or empty when
    // there is no root group or the user cancelled; nothing is shown
    // without a root group.
    static QString selectGroup(const QString& title, const QString& prompt, UserGroup* root, QWidget* parent);

    void accept() override;
    void reject() override;
    // Fills the tree with the root group and every group below it.
    virtual void fillTree(UserGroup* root);
    virtual void addChildGroups(QTreeWidgetItem* item, UserGroup* group);
    // Shows the prompt, fills the tree and runs the dialog; true when accepted.
    virtual bool ask(UserGroup* root, const QString& prompt);

    const QString& result() const { return m_result; }
    QTreeWidget* tree() const { return m_tree; }
    QLabel* promptLabel() const { return m_label; }
    // "/" for none, else the parent's path, "/" and the item's text.
    static QString itemPath(const QTreeWidgetItem* item);

private:
    QLabel* m_label;
    QTreeWidget* m_tree;
    QString m_result;
};

class UserGeoObjectNameInputDialog : public OkCancelDialog {
    Q_OBJECT
public:
    explicit UserGeoObjectNameInputDialog(QWidget* parent = nullptr);

    // One proposal: an editable text with it, all selected. Several: an
    // editable choice with the first selected. No proposal: an empty text.
    // The check box "Gruppe für das Objekt anlegen" shows only when
    // createGroup is given, which then receives its state. True when the
    // user confirmed, with the name.
    static bool ask(QWidget* parent, const QString& title, const QString& prompt, const QStringList& proposals,
        QString& name, bool* createGroup);

    QLabel* promptLabel() const { return m_label; }
    QLineEdit* nameEdit() const { return m_edit; }
    QComboBox* nameChoice() const { return m_choice; }
    QCheckBox* groupBox() const { return m_createGroup; }

private:
    QLabel* m_label;
    QLineEdit* m_edit;
    QComboBox* m_choice;
    QCheckBox* m_createGroup;
};

} // namespace ugo
