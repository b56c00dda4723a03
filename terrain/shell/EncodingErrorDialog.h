#pragma once
// Tells the user, in German, English and Italian, that user names with
// characters outside Latin-1 are not supported. Shown when no file can be
// written in the home directory; start-up then ends. One tab per language;
// the tab of the system locale's language is current (German, Italian,
// English for every other language). The texts are fixed, not translated.
//
// GUI thread only.

#include <QDialog>
#include <QLocale>

class QTabWidget;

class EncodingErrorDialog : public QDialog {
    Q_OBJECT
public:
    explicit EncodingErrorDialog(QWidget* parent = nullptr, QLocale::Language language = QLocale::system().language());

    QTabWidget* tabs() const { return m_tabs; }

private:
    QTabWidget* m_tabs;
};
