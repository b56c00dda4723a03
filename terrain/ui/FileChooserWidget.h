#pragma once
// A label, the current file's text and a button that opens a file dialog
// with the filters added. The filter the user chose the file with is kept
// by its id.
//
//   FileChooserWidget chooser("Datei:", dialog);
//   chooser.addFilter(0, "GPX Track(*.gpx)");
//   chooser.setFileName(tr("Datei öffnen..."));
//   ... chooser.selectedFile(), chooser.selectedFilter()   // -1 until chosen
//
// GUI thread only.

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QPushButton;

class FileChooserWidget : public QWidget {
    Q_OBJECT
public:
    FileChooserWidget(const QString& label, QWidget* parent);

    // 0 opens an existing file, 1 names a file to save.
    void setMode(int mode) { m_mode = mode; }
    int mode() const { return m_mode; }
    void setFileName(const QString& text);
    void addFilter(int id, const QString& text);
    QString selectedFile() const;
    int selectedFilter() const { return m_selectedFilter; }
    const std::vector<std::pair<int, QString>>& filters() const { return m_filters; }
    QPushButton* button() const { return m_button; }

public Q_SLOTS:
    // The file dialog; a cancel changes nothing.
    void choose();
    // What the dialog does with the user's choice.
    void chooseFile(const QString& file, int filterId);

Q_SIGNALS:
    void fileChosen(const QString& file);

private:
    int m_mode = 0;
    int m_selectedFilter = -1;
    QLabel* m_fileLabel;
    QPushButton* m_button;
    std::vector<std::pair<int, QString>> m_filters;
};
