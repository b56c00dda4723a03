/*
 * Shows a recording's newest sentences as text and edits how many track points are shown.
 * updateCurrentState rebuilds the text from the token store; it serves both a change in the
 * sentence list and the store's changed signal, so the text follows a running recording. The point
 * choice is read from the recording in the constructor and written back by
 * saveVisualizationSettings when OK is clicked. Without a recording the text stays empty and all
 * points are preselected.
 */
#include "terrain/live/rtgps/RtgpsPropertiesDialog.h"

#include "terrain/live/rtgps/GPSDataToken.h"
#include "terrain/live/rtgps/RtGpsRecordGeoObject.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <exception>

namespace rtgps {

namespace {

QString propertiesTr(const char* text)
{
    return QCoreApplication::translate("rtgps::RtgpsPropertiesDialog", text);
}

} // namespace

RtgpsPropertiesDialog::RtgpsPropertiesDialog(QWidget* parent, RtGpsRecordGeoObject* recording)
    : OkCancelDialog(parent)
    , m_status(new QTextEdit(this))
    , m_sentences(new QListWidget(this))
    , m_count(new QSpinBox(this))
    , m_lastPoints(new QRadioButton(propertiesTr("Die letzten "), this))
    , m_allPoints(new QRadioButton(propertiesTr("Alle Koordinaten anzeigen"), this))
    , m_line(new QCheckBox(propertiesTr("Koordinaten zu einer Linie verbinden"), this))
    , m_recording(recording)
{
    setObjectName(QStringLiteral("gpsPropertiesDialog"));
    setWindowTitle(propertiesTr("Eigenschaften"));
    m_status->setObjectName(QStringLiteral("statusText"));
    m_sentences->setObjectName(QStringLiteral("sentenceList"));
    m_count->setObjectName(QStringLiteral("pointCount"));
    m_lastPoints->setObjectName(QStringLiteral("lastPointsButton"));
    m_allPoints->setObjectName(QStringLiteral("allPointsButton"));
    m_line->setObjectName(QStringLiteral("lineBox"));

    auto* statusGroup = new QGroupBox(propertiesTr("Status"), this);
    auto* statusRow = new QHBoxLayout(statusGroup);
    m_status->setReadOnly(true);
    m_status->setAcceptRichText(false);
    statusRow->addWidget(m_status);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(propertiesTr("Datensätze:"), this), 0, Qt::AlignHCenter);
    // These texts are also the keys that updateCurrentState passes to findLastToken, so they have
    // to equal the tokens' getName() and must not be translated.
    for (const char* type : { "RMC", "GGA", "VTG" }) {
        auto* item = new QListWidgetItem(QString::fromLatin1(type), m_sentences);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    listColumn->addWidget(m_sentences);
    statusRow->addLayout(listColumn);

    auto* visualGroup = new QGroupBox(propertiesTr("Visualisierung"), this);
    auto* visualColumn = new QVBoxLayout(visualGroup);
    auto* lastRow = new QHBoxLayout;
    // The minimum of 1 matters: setPointLimit turns 0 into -1, which means all points.
    m_count->setRange(1, 1000);
    lastRow->addWidget(m_lastPoints);
    lastRow->addWidget(m_count);
    lastRow->addWidget(new QLabel(propertiesTr(" Koordinaten anzeigen"), this));
    lastRow->addStretch();
    visualColumn->addLayout(lastRow);
    visualColumn->addWidget(m_allPoints);
    visualColumn->addWidget(m_line);
    // One of the two buttons is checked at the end of the constructor and the group keeps it so;
    // saveVisualizationSettings can therefore decide by m_allPoints alone.
    auto* choice = new QButtonGroup(this);
    choice->setExclusive(true);
    choice->addButton(m_lastPoints);
    choice->addButton(m_allPoints);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statusGroup);
    layout->addWidget(visualGroup);
    setContentWidget(layout);

    const int limit = m_recording ? m_recording->getPointLimit() : -1;
    // -1 stands for all points and leaves the count at its minimum; a limit of 250 selects the
    // last points and puts 250 in the box.
    if (limit < 0) {
        m_allPoints->setChecked(true);
    } else {
        m_lastPoints->setChecked(true);
        m_count->setValue(limit);
    }
    // Called once before the signals are connected, so setting up the items above triggers no
    // rebuild.
    updateCurrentState();

    // The check box of an item changes without a click on the item's text
    // too (keyboard): both rebuild the text.
    connect(m_sentences, &QListWidget::itemClicked, this, &RtgpsPropertiesDialog::updateCurrentState);
    connect(m_sentences, &QListWidget::itemChanged, this, &RtgpsPropertiesDialog::updateCurrentState);
    if (m_recording)
        m_recording->tokenStore().changed.connect(this, &RtgpsPropertiesDialog::updateCurrentState);
}

RtgpsPropertiesDialog::~RtgpsPropertiesDialog()
{
    // The store belongs to the recording, which can live on after the dialog; this takes back the
    // constructor's connection, so that a later token does not call a destroyed dialog.
    if (m_recording)
        m_recording->tokenStore().changed.disconnect(this, &RtgpsPropertiesDialog::updateCurrentState);
}

void RtgpsPropertiesDialog::connectButtons()
{
    // Qt runs slots in the order they were connected, so the settings are saved before anything
    // the base class attaches to the OK button.
    connect(m_okButton, &QPushButton::clicked, this, &RtgpsPropertiesDialog::saveVisualizationSettings);
    OkCancelDialog::connectButtons();
}

// Builds the whole text anew on each call, in list order, from the newest token of each ticked
// type.
void RtgpsPropertiesDialog::updateCurrentState()
{
    QString text;
    for (int i = 0; m_recording && i < m_sentences->count(); ++i) {
        const QListWidgetItem* item = m_sentences->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const GPSDataToken* token = m_recording->tokenStore().findLastToken(item->text().toStdString());
        // A ticked type that has not arrived yet adds nothing, not even its heading.
        if (!token)
            continue;
        try {
            // The right side is complete before it is appended: if toString throws, text is
            // unchanged and the handler writes the heading itself, without a half-written entry
            // before it.
            text += item->text() + QStringLiteral(":\n") + QString::fromStdString(token->toString());
        } catch (const std::exception& e) {
            // A field the display cannot read: the type's line says so.
            text += item->text() + QStringLiteral(":\n") + QString::fromStdString(e.what()) + QLatin1Char('\n');
        }
    }
    m_status->setPlainText(text);
}

void RtgpsPropertiesDialog::saveVisualizationSettings()
{
    // With all points chosen the count is ignored and -1 is stored; otherwise a count of 250 is
    // stored as 250.
    if (m_recording)
        m_recording->setPointLimit(m_allPoints->isChecked() ? -1 : m_count->value());
}

} // namespace rtgps
