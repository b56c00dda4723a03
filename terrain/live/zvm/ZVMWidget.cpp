/*
 * Leads from a form with season, card numbers and consent to a result page that shows one ski day
 * at a time. The request object answers by signal; on success this widget takes over the statistic
 * and the lift table and lends raw pointers to them to the day table and the tooltips. A new
 * answer, a change in the day box and a text update all go through selectDate, which keeps table
 * and tooltips on the same day. A failed request leaves the previous results in place and puts its
 * reason on the form.
 */
#include "terrain/live/zvm/ZVMWidget.h"

#include "config/INIFile.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/live/zvm/ZVMDayTableWidget.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMMultiLineEditWidget.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMStatisticRequest.h"
#include "terrain/live/zvm/ZVMTooltipProvider.h"
#include "terrain/live/zvm/ZvmKeys.h"
#include "terrain/navigation/FlightHelpFunctions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <optional>

namespace zvm {

namespace {

// The context must match the one given to QT_TRANSLATE_NOOP below. Where no translation is found,
// Qt returns the source text.
QString tr_(const char* text)
{
    return QCoreApplication::translate("zvm::ZVMWidget", text);
}

// The macro only marks the text for translation. The lookup happens in updateTexts, so a change of
// language reaches these tips too.
const char* const kSkicardTip = QT_TRANSLATE_NOOP("zvm::ZVMWidget", "Die ersten 8 alphanumerischen Zeichen auf ihrer Karte");
const char* const kSkipassTip = QT_TRANSLATE_NOOP("zvm::ZVMWidget", "Die erste Zahlenkombination auf ihrem Skipass");

// The example picture of a number, or nothing when none is configured or
// it does not load.
void setExampleImage(QLabel* label, const std::string& name)
{
    if (name.empty()) {
        label->clear();
        return;
    }
    const QPixmap picture = ImageLoader::loadPixmap(name);
    if (picture.isNull())
        label->clear();
    else
        label->setPixmap(picture);
}

} // namespace

// The flight helper is copied, so the caller's pointer is not kept, and a null pointer stays null.
// The copy has to exist before createResultPage hands it to the day table.
ZVMWidget::ZVMWidget(QWidget* parent, shp::SHPWidget* shapeWidget, const FlightHelpFunctions* flights)
    : QWidget(parent)
    , m_shapeWidget(shapeWidget)
    , m_flights(flights ? std::make_unique<FlightHelpFunctions>(*flights) : nullptr)
{
    m_tooltips = std::make_unique<ZVMTooltipProvider>(shapeWidget ? shapeWidget->listView() : nullptr);
    // Owned as a Qt child of this widget, while the tooltip provider is held by a unique_ptr.
    m_request = new ZVMStatisticRequest(this);
    connect(m_request, &ZVMStatisticRequest::answered, this, &ZVMWidget::statisticReceived);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    // The pages come before the connections and updateTexts because creating them sets the button,
    // box and label pointers used there. The returned indices are kept so that pages are switched
    // without fixed numbers.
    m_inputPage = m_pages->addWidget(createInputPage());
    m_resultPage = m_pages->addWidget(createResultPage());
    m_pages->setCurrentIndex(m_inputPage);
    layout->addWidget(m_pages);

    connect(m_requestButton, &QPushButton::clicked, this, &ZVMWidget::showStatisticOverview);
    connect(m_dayBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ZVMWidget::selectDate);
    connect(m_backButton, &QPushButton::clicked, this, &ZVMWidget::toInputTab);

    // There is no statistic yet, so the selectDate call at the end of updateTexts returns at once.
    updateTexts();
    mapLiftAttributes();
}

ZVMWidget::~ZVMWidget() = default;

void ZVMWidget::mapLiftAttributes()
{
    shp::SHPFieldMapping::instance().setMapping(keys::zvmLiftTypeAttribute.get(), std::string());
    shp::SHPFieldMapping::instance().setMapping(keys::zvmLiftSkiingRegionAttribute.get(), std::string());
}

QWidget* ZVMWidget::createInputPage()
{
    // Created without a parent; the stacked widget takes ownership when the page is added.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("zvmInputPage"));
    auto* pageLayout = new QVBoxLayout(page);
    auto* grid = new QGridLayout;

    m_seasonLabel = new QLabel(page);
    m_seasonBox = new QComboBox(page);
    m_seasonBox->setObjectName(QStringLiteral("seasonBox"));
    grid->addWidget(m_seasonLabel, 0, 0);
    grid->addWidget(m_seasonBox, 0, 1);

    m_skicardLabel = new QLabel(page);
    m_skicardInput = new ZVMSkicardInputWidget(page);
    m_skicardInput->setObjectName(QStringLiteral("skicardInput"));
    grid->addWidget(m_skicardLabel, 1, 0);
    grid->addWidget(m_skicardInput, 1, 1);

    m_skipassLabel = new QLabel(page);
    m_skipassInput = new ZVMSkipassInputWidget(page);
    m_skipassInput->setObjectName(QStringLiteral("skipassInput"));
    grid->addWidget(m_skipassLabel, 2, 0);
    grid->addWidget(m_skipassInput, 2, 1);

    m_agreementLabel = new QLabel(page);
    m_agreementLabel->setObjectName(QStringLiteral("agreementLabel"));
    m_agreementLabel->setTextFormat(Qt::RichText);
    m_agreementLabel->setWordWrap(true);
    m_agreementLabel->setMinimumWidth(200);
    // With this off, the label emits linkActivated instead of opening the link itself, so each
    // link passes the scheme check in that slot.
    m_agreementLabel->setOpenExternalLinks(false);
    m_agreementLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_agreementLabel, &QLabel::linkActivated, this, &ZVMWidget::linkActivated);
    m_agreementBox = new QCheckBox(page);
    m_agreementBox->setObjectName(QStringLiteral("agreementBox"));
    m_agreementBox->setChecked(false);
    grid->addWidget(m_agreementLabel, 3, 0);
    grid->addWidget(m_agreementBox, 3, 1);

    m_requestButton = new QPushButton(page);
    m_requestButton->setObjectName(QStringLiteral("requestButton"));
    grid->addWidget(m_requestButton, 4, 1);
    m_statusLabel = new QLabel(page);
    m_statusLabel->setObjectName(QStringLiteral("zvmStatus"));
    m_statusLabel->setWordWrap(true);
    // Shown only after a failed request, and hidden again when the next one starts.
    m_statusLabel->hide();
    grid->addWidget(m_statusLabel, 5, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    pageLayout->addLayout(grid);

    auto* pictures = new QHBoxLayout;
    m_skicardImage = new QLabel(page);
    m_skicardImage->setObjectName(QStringLiteral("skicardImage"));
    m_skipassImage = new QLabel(page);
    m_skipassImage->setObjectName(QStringLiteral("skipassImage"));
    pictures->addWidget(m_skicardImage, 0, Qt::AlignHCenter);
    pictures->addWidget(m_skipassImage, 0, Qt::AlignHCenter);
    pageLayout->addLayout(pictures);
    pageLayout->addStretch();
    return page;
}

QWidget* ZVMWidget::createResultPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("zvmResultPage"));
    auto* pageLayout = new QVBoxLayout(page);

    auto* dayRow = new QHBoxLayout;
    m_dayLabel = new QLabel(page);
    m_dayBox = new QComboBox(page);
    m_dayBox->setObjectName(QStringLiteral("dayBox"));
    m_dayBox->setEditable(false);
    m_dayBox->setMinimumWidth(150);
    dayRow->addWidget(m_dayLabel);
    dayRow->addWidget(m_dayBox, 1);
    dayRow->addStretch(2);
    pageLayout->addLayout(dayRow);

    m_dayTable = new ZVMDayTableWidget(page, m_shapeWidget, m_flights.get());
    m_dayTable->setObjectName(QStringLiteral("dayTableWidget"));
    pageLayout->addWidget(m_dayTable, 1);

    auto* backRow = new QHBoxLayout;
    m_backButton = new QPushButton(page);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    backRow->addStretch();
    backRow->addWidget(m_backButton);
    backRow->addStretch();
    pageLayout->addLayout(backRow);
    return page;
}

// Runs at construction and again at every language change, so text that depends on the language
// belongs here and not in the page builders.
void ZVMWidget::updateTexts()
{
    const INIFile& store = INIFile::instance();
    m_agreementLabel->setText(QString::fromStdString(ini_parameters::getLocalized(store, keys::zvmAccessAgreementText)));
    m_requestButton->setText(tr_("Zum Performance Check"));
    m_skipassLabel->setText(tr_("Skipass 1-31 Tage"));
    m_skipassLabel->setToolTip(tr_(kSkipassTip));
    m_skicardLabel->setText(tr_("My Merolin Skicard"));
    m_skicardLabel->setToolTip(tr_(kSkicardTip));
    m_backButton->setText(tr_("Zurück"));
    m_dayLabel->setText(tr_("Tag:"));

    // The seasons in the current language, the first one selected.
    std::vector<std::string> ids;
    // If the list cannot be read, ids stays empty, the season box has no entries, and requests go
    // out without a season.
    try {
        ids = ini_parameters::getParameterList(store, keys::zvmStatisticRequestSessionId, std::size_t(0));
    } catch (const std::exception& e) {
        logging::error() << "ZVMWidget: the season ids cannot be read: " << e.what();
    }
    m_seasonBox->clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string name
            = ini_parameters::getIndexedLocalized(store, keys::zvmStatisticRequestSessionName, int(i));
        // The id travels as item data behind the visible name, and requestStatistic reads it back
        // from there. Refilling the box drops the season the user had chosen.
        m_seasonBox->addItem(QString::fromStdString(name), QString::fromStdString(ids[i]));
    }
    if (m_seasonBox->count() > 0)
        m_seasonBox->setCurrentIndex(0);
    m_seasonLabel->setText(tr_("Saison"));

    setExampleImage(m_skicardImage, keys::zvmSkiCardExampleImage.get());
    m_skicardImage->setToolTip(tr_(kSkicardTip));
    setExampleImage(m_skipassImage, keys::zvmSkiPassExampleImage.get());
    m_skipassImage->setToolTip(tr_(kSkipassTip));

    // Brings the current day to the table and the tooltips again after the texts have changed.
    // With an empty day box the index is -1 and nothing happens.
    selectDate(m_dayBox->currentIndex());
}

void ZVMWidget::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed.
    if (event->type() == QEvent::LanguageChange)
        updateTexts();
}

bool ZVMWidget::showsResults() const
{
    return m_pages->currentIndex() == m_resultPage;
}

bool ZVMWidget::requestStatistic()
{
    // Left unset when no season is selected, so that the request can tell this from a season with
    // an empty id.
    std::optional<QString> season;
    if (m_seasonBox->currentIndex() >= 0)
        season = m_seasonBox->currentData().toString();
    // Removes the message of an earlier failure, which would otherwise stand beside the new
    // request.
    m_statusLabel->clear();
    m_statusLabel->hide();
    return m_request->request(season, m_skipassInput->text(), m_skicardInput->text(), this);
}

void ZVMWidget::showStatisticOverview()
{
    // requestStatistic does not look at the box itself, so consent is checked here before it is
    // called.
    if (m_agreementBox->isChecked()) {
        requestStatistic();
        return;
    }
    QMessageBox box(QMessageBox::Information, tr_("Aufruf von Zvemmarin nicht möglich"),
        tr_("Es wurde nicht bestätigt der rechtmäßige Inhaber des Skipasses zu sein."), QMessageBox::Ok, this);
    runDialog(box);
}

void ZVMWidget::statisticReceived(bool success)
{
    if (!success) {
        // The statistic shown before stays; the user reads why there is no
        // new one where the request was made.
        m_statusLabel->setText(m_request->failureText());
        m_statusLabel->show();
        return;
    }
    // Ownership passes to this widget. The two belong together: if either is missing, the pair
    // shown before stays in use.
    std::unique_ptr<ZVMSkiStatistic> statistic = m_request->takeStatistic();
    std::unique_ptr<ZVMLiftTable> lifts = m_request->takeLiftTable();
    if (!statistic || !lifts)
        return;

    // The day table lets go of the previous pair before it is deleted.
    m_dayTable->setStatistic(statistic.get(), lifts.get());
    // The old statistic lives until the assignments below, so neither receiver is left pointing at
    // a deleted object in between. Moving a unique_ptr does not move the object, so the pointers
    // lent here stay valid afterwards.
    m_tooltips->setStatistic(statistic.get());
    m_statistic = std::move(statistic);
    m_liftTable = std::move(lifts);

    // Read through the member because the local pointer is empty after the move.
    const boost::gregorian::date first = m_statistic->firstDay();
    {
        // Filled silently; the first day is shown once below.
        const QSignalBlocker blocker(m_dayBox);
        m_dayBox->clear();
        for (const boost::gregorian::date& day : m_statistic->skiDays()) {
            const QString text = QStringLiteral("%1.%2.%3")
                                     .arg(int(day.day()))
                                     .arg(int(day.month()))
                                     .arg(int(day.year()));
            // The item stores the distance in days from the first day, not the date: with a first
            // day of 28.12.2023, the entry "2.1.2024" holds 5.
            m_dayBox->addItem(text, int((day - first).days()));
        }
        if (m_dayBox->count() > 0)
            m_dayBox->setCurrentIndex(0);
    }
    // Called directly because the blocked box sent no signal. A statistic without ski days gives
    // index -1, so no day is selected, but the result page still opens.
    selectDate(m_dayBox->currentIndex());
    m_pages->setCurrentIndex(m_resultPage);
}

void ZVMWidget::selectDate(int index)
{
    // The box reports -1 when it is empty, and before the first successful answer there is no
    // statistic to select from.
    if (index < 0 || !m_statistic)
        return;
    const int offset = m_dayBox->itemData(index).toInt();
    const boost::gregorian::date first = m_statistic->firstDay();
    // Reverses the offset stored in the box: 28.12.2023 plus 5 days is 2.1.2024. A special first
    // day, such as not-a-date, is passed on unchanged instead of being used for arithmetic.
    const boost::gregorian::date day = first.is_special() ? first : first + boost::gregorian::days(offset);
    m_dayTable->selectDay(day);
    m_tooltips->selectDay(day);
}

void ZVMWidget::toInputTab()
{
    // Only the page changes. Statistic, selected day and tooltips stay as they are.
    m_pages->setCurrentIndex(m_inputPage);
}

void ZVMWidget::currentTabChanged(int index)
{
    // The highlight is on only while the tab with index m_tabIndex is in front; a switch to any
    // other tab turns it off.
    m_dayTable->setLiftHighlight(index == m_tabIndex);
}

void ZVMWidget::linkActivated(const QString& url)
{
    // The text comes from the configuration: only web pages are opened from
    // it, never a local file, a program or a script.
    const QUrl address(url, QUrl::StrictMode);
    // Lower case makes the comparison independent of how the link was written. A relative link
    // such as "info.html" has an empty scheme and is refused.
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // A refused link is only logged; the user gets no message.
        logging::warning(logging::Important) << "ZVMWidget: the link '" << url.toStdString()
                                             << "' of the agreement text is not opened: only http and https links are";
        return;
    }
    openExternalUrl(address, this);
}

} // namespace zvm
