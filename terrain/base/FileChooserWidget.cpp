/*
 * A click on the button runs a modal dialog, and its result goes into the label, the directory,
 * the filter number and one signal, in that order. A slot on the signal can therefore already
 * query the new choice. The full path is kept in the label's tooltip, which selectedFile() reads
 * back, because the visible text has gone through elidePath.
 */
#include "terrain/base/FileChooserWidget.h"

#include "terrain/base/DialogHooks.h"

#include "foundation/FileOperationThread.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

FileChooserWidget::FileChooserWidget(const QString& title, QWidget* parent)
    : QGroupBox(title, parent)
    , m_label(new QLabel(this))
    , m_button(new QPushButton(tr("..."), this))
{
    m_label->setObjectName(QStringLiteral("fileLabel"));
    m_button->setObjectName(QStringLiteral("chooseButton"));
    m_button->setFixedSize(30, 20);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &FileChooserWidget::chooseFile);
}

QString FileChooserWidget::selectedFile() const
{
    return m_label->toolTip();
}

QString FileChooserWidget::filterText() const
{
    if (m_filters.isEmpty())
        return QStringLiteral("*.*");
    QString text;
    for (const auto& filter : m_filters)
        text += filter.second + QStringLiteral(";;");
    return text;
}

void FileChooserWidget::chooseFile()
{
    const QString filters = filterText();
    // The dialog gets the list without the closing separator, which would
    // add an empty entry to its list of filters.
    QString offered = filters;
    if (offered.endsWith(QLatin1String(";;")))
        offered.chop(2);
    QString picked;
    QString path;
    if (m_mode == 0 || m_mode == 1) {
        QFileDialog dialog(this, m_caption, m_directory, offered);
        dialog.setAcceptMode(m_mode == 0 ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(m_mode == 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        if (runDialog(dialog) == QDialog::Accepted) {
            // value(0) yields an empty path for an empty list, which then counts as a cancelled
            // choice.
            path = dialog.selectedFiles().value(0);
            picked = dialog.selectedNameFilter();
        }
    }

    m_label->setText(elidePath(m_label->maximumWidth(), path, m_label->fontMetrics()));
    m_label->setToolTip(path);
    if (!path.isEmpty()) {
        m_directory = QFileInfo(path).absolutePath();
        // 0 stands when no filter text equals the picked one, as with the "*.*" default, so a
        // chosen file still gives a number of at least 0. Among equal texts the first added wins.
        m_selectedFilter = 0;
        for (const auto& filter : m_filters)
            if (filter.second == picked) {
                m_selectedFilter = filter.first;
                break;
            }
    } else {
        // m_directory stays, so the next dialog opens where the last choice was made.
        m_selectedFilter = -1;
    }
    Q_EMIT fileSelectionChanged(path, m_selectedFilter);
}
