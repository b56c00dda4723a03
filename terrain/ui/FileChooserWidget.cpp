/*
 * Shows a file dialog and keeps its result as the label's text and a filter id. choose() runs the
 * dialog and passes a confirmed file to chooseFile(), which can also be called directly to set a
 * file without a dialog.
 */
#include "terrain/ui/FileChooserWidget.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

FileChooserWidget::FileChooserWidget(const QString& label, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, this));
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName("file");
    layout->addWidget(m_fileLabel, 1);
    m_button = new QPushButton(QStringLiteral("..."), this);
    m_button->setObjectName("choose");
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &FileChooserWidget::choose);
}

void FileChooserWidget::setFileName(const QString& text)
{
    // The same label holds prompt and path, so selectedFile() returns whatever was set last.
    m_fileLabel->setText(text);
}

void FileChooserWidget::addFilter(int id, const QString& text)
{
    m_filters.emplace_back(id, text);
}

QString FileChooserWidget::selectedFile() const
{
    return m_fileLabel->text();
}

void FileChooserWidget::choose()
{
    QStringList texts;
    for (const auto& filter : m_filters)
        texts << filter.second;
    QString chosenFilter;
    const QString filterText = texts.join(QStringLiteral(";;"));
    const QString file = m_mode == 1
        ? QFileDialog::getSaveFileName(this, QString(), QString(), filterText, &chosenFilter)
        : QFileDialog::getOpenFileName(this, QString(), QString(), filterText, &chosenFilter);
    if (file.isEmpty())
        return;
    // Used when the reported filter text matches none of the added ones: the first filter's id, or
    // -1 without filters.
    int id = m_filters.empty() ? -1 : m_filters.front().first;
    for (const auto& filter : m_filters)
        if (filter.second == chosenFilter)
            id = filter.first;
    chooseFile(file, id);
}

void FileChooserWidget::chooseFile(const QString& file, int filterId)
{
    // Path and id are both stored before the signal, so a slot can read either.
    m_fileLabel->setText(file);
    m_selectedFilter = filterId;
    Q_EMIT fileChosen(file);
}
