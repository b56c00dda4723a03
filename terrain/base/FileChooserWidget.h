#pragma once
// A titled group box with a label that shows a chosen file and a "..."
// button that opens the open-file (mode 0) or save-file (mode 1) dialog with
// the caller's filters. A choice is announced with fileSelectionChanged(path,
// number of the picked filter); a cancelled dialog, or a mode other than 0
// and 1, empties the label and announces an empty path with -1. Dialogs test
// selectedFilter() >= 0 before they act on the file.
//
//   auto* chooser = new FileChooserWidget(tr("Datei"), this);
//   chooser->setMode(1);
//   chooser->setFileName(tr("Daten speichern unter..."));
//   chooser->addFilter(0, "ESRI Shapefile (*.shp)");
//   chooser->addFilter(1, "GPX Track(*.gpx)");
//
// GUI thread only.

#include <QGroupBox>
#include <QList>
#include <QPair>
#include <QString>

class QLabel;
class QPushButton;

class FileChooserWidget : public QGroupBox {
    Q_OBJECT
public:
    FileChooserWidget(const QString& title, QWidget* parent = nullptr);

    void setDirectory(const QString& directory) { m_directory = directory; }
    // The file dialog's caption.
    void setFileName(const QString& caption) { m_caption = caption; }
    void setMode(int mode) { m_mode = mode; }
    void addFilter(int number, const QString& text) { m_filters.append(qMakePair(number, text)); }

    // The full path of the last choice; empty before any.
    QString selectedFile() const;
    // The number of the last choice's filter; -1 before any and after a
    // cancelled one.
    int selectedFilter() const { return m_selectedFilter; }
    QString directory() const { return m_directory; }
    // Every filter text followed by ";;", in the order added; "*.*" without
    // filters.
    QString filterText() const;

    QLabel* fileLabel() const { return m_label; }
    QPushButton* chooseButton() const { return m_button; }

private Q_SLOTS:
    void chooseFile();

Q_SIGNALS:
    void fileSelectionChanged(QString fileName, int filterIndex);

private:
    QLabel* m_label;
    QPushButton* m_button;
    QString m_caption;
    int m_selectedFilter = -1;
    QString m_directory = QStringLiteral(".");
    QList<QPair<int, QString>> m_filters;
    int m_mode = 0;
};
