/*
 * Builds a box with one tab of fixed text per language above an OK button that accepts it. The
 * constructor does all the work: it fills the tabs in a set order and then picks the current one
 * by its position in that order.
 */
#include "terrain/shell/EncodingErrorDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The label comes back without a parent; addTab hands it to the tab widget, which then deletes it.
// Without word wrap each paragraph would be one line and stretch the dialog.
QLabel* wrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

EncodingErrorDialog::EncodingErrorDialog(QWidget* parent, QLocale::Language language)
    : QDialog(parent)
    , m_tabs(new QTabWidget)
{
    // The layout gives the widgets added to it the dialog as parent, so m_tabs, created without
    // one, is deleted with the dialog.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addSpacing(10);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    m_tabs->addTab(wrappedLabel(QStringLiteral(
                       "Der 3D Velmarok Viewer unterstützt keine Benutzernamen mit Sonderzeichen außerhalb des "
                       "Latin1-Zeichensatzes. Über ein Update informieren wir sie gerne über unsere Website. "
                       "Zeitweilig empfehlen wir ein Benutzerkonto mit einem Namen ohne Sonderzeichen anzulegen, um "
                       "den 3D Velmarok Viewer problemlos nutzen zu können.")),
        QStringLiteral("Deutsch"));
    m_tabs->addTab(wrappedLabel(QStringLiteral(
                       "The 3D Velmarok Viewer doesn’t support user names with special characters outside the "
                       "Latin-1 character set. Temporarily, we suggest to create an user account with a name "
                       "without special characters to use the 3D Velmarok Viewer.")),
        QStringLiteral("English"));
    m_tabs->addTab(wrappedLabel(QStringLiteral(
                       "Il 3D Velmarok Viewer non supporta i username con caratteri speciali al di fuori del Latin-1 "
                       "set di caratteri. Temporaneamente, si consiglia di creare un account utente con un nome "
                       "senza caratteri speciali, per usare il 3D Velmarok Viewer senza problemi.")),
        QStringLiteral("Italiano"));

    // The numbers are positions in the order of the addTab calls above: 0 German, 1 English, 2
    // Italian. A new or moved tab needs them adjusted; French, for example, ends at 1.
    if (language == QLocale::German)
        m_tabs->setCurrentIndex(0);
    else if (language == QLocale::Italian)
        m_tabs->setCurrentIndex(2);
    else
        m_tabs->setCurrentIndex(1);
}
