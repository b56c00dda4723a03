/*
 * Supplies the parts that the search forms have in common: functions that build a title, button,
 * problem line or choice box as children of the form, and the painting of the coloured frame
 * behind them. The button and the problem label are also remembered as members, because the click
 * slot writes the verdict of inputProblem() into that label before it announces anything. The
 * form's colour is held twice, as a QColor for painting and as three floats that a search reads
 * for its results.
 */
#include "terrain/ui/SearchRequestWidget.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/ImageLoader.h"
#include "shapelib/SHPColor.h"
#include "terrain/ui/CheckableTabWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

namespace {

const ini_parameters::IniParameter<std::string> searchStartButtonImage("SEARCH/START_BUTTON_IMAGE", "search.png");

} // namespace

SearchRequestWidget::SearchRequestWidget(QWidget* parent)
    : QWidget(parent)
{
}

void SearchRequestWidget::setColorText(const std::string& text)
{
    // Both copies of the colour are set here; setColor() changes the QColor alone and leaves what
    // red(), green() and blue() return.
    const shp::RGBA c = shp::hexStringToColor(text);
    m_rgb[0] = c.x;
    m_rgb[1] = c.y;
    m_rgb[2] = c.z;
    m_color = QColor(int(c.x * 255), int(c.y * 255), int(c.z * 255), 255);
}

QLabel* SearchRequestWidget::createTitleLabel(const QString& text)
{
    auto* label = new QLabel(this);
    // The text is placed inside HTML, so a "<" or "&" in a title is read as markup.
    label->setText(QStringLiteral("<font color=\"white\">") + text + QStringLiteral("</font>"));
    QFont font = label->font();
    font.setWeight(75);
    label->setFont(font);
    return label;
}

QToolButton* SearchRequestWidget::createSearchButton()
{
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("searchButton"));
    const QIcon icon = ImageLoader::loadIcon(searchStartButtonImage.get());
    button->setIcon(icon);
    // Without its picture the button still shows what it does.
    if (icon.isNull())
        button->setText(QCoreApplication::translate("SearchRequestWidget", "Suchen"));
    // The picture is shown at its own size instead of the style's default; a null icon lists no
    // size and leaves the default.
    const QList<QSize> sizes = icon.availableSizes();
    if (!sizes.isEmpty())
        button->setIconSize(sizes.first());
    // Signal and slot share one name, so the empty QOverload picks the slot without a parameter,
    // which checks the inputs first.
    connect(button, &QToolButton::clicked, this, QOverload<>::of(&SearchRequestWidget::searchButtonClicked));
    m_searchButton = button;
    return button;
}

QLabel* SearchRequestWidget::createProblemLabel()
{
    m_problemLabel = new QLabel(this);
    m_problemLabel->setObjectName(QStringLiteral("inputProblem"));
    m_problemLabel->setWordWrap(true);
    m_problemLabel->hide();
    return m_problemLabel;
}

QComboBox* SearchRequestWidget::createChoiceBox(const char* context, const std::string& listKey)
{
    auto* box = new QComboBox(this);
    // Must stay the first entry: chosenText() reads index 0, like the -1 of an empty box, as no
    // choice.
    box->addItem(QCoreApplication::translate(context, "beliebig"));
    const ini_parameters::IniParameter<std::string> list(listKey);
    for (const std::string& element : ini_parameters::getParameterList(INIFile::instance(), list, 0))
        box->addItem(QString::fromLocal8Bit(element.c_str()));
    return box;
}

std::string SearchRequestWidget::chosenText(const QComboBox* box)
{
    if (!box || box->currentIndex() <= 0)
        return std::string();
    return box->currentText().toLocal8Bit().toStdString();
}

void SearchRequestWidget::searchButtonClicked()
{
    // A QTabWidget keeps its pages in an inner QStackedWidget, so a form's parent is that stack
    // and the tab widget is one level further up.
    auto* stack = qobject_cast<QStackedWidget*>(parentWidget());
    if (!stack)
        return;
    const QString problem = inputProblem();
    // This also runs for accepted inputs, where the empty text hides the message of an earlier
    // refused click.
    if (m_problemLabel) {
        m_problemLabel->setText(problem);
        m_problemLabel->setVisible(!problem.isEmpty());
    }
    if (!problem.isEmpty())
        return;
    const int index = stack->indexOf(this);
    if (auto* tabs = qobject_cast<CheckableTabWidget*>(stack->parentWidget()))
        tabs->setTabChecked(index);
    Q_EMIT searchButtonClicked(index);
}

void SearchRequestWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette palette = QApplication::style()->standardPalette();
    painter.fillRect(rect(), palette.brush(QPalette::Base));
    // A QRect made of two points includes both, so the bar covers rows 0 to 30 (31 pixels) and the
    // strip below it columns 0 to 5 (6 pixels).
    painter.fillRect(QRect(QPoint(0, 0), QPoint(width() - 1, 30)), m_color);
    painter.fillRect(QRect(QPoint(0, 0), QPoint(5, height() - 1)), m_color);
    painter.setPen(QPen(m_color));
    painter.setBrush(QBrush(m_color, Qt::SolidPattern));
    const QPoint triangle[3] = { QPoint(15, 30), QPoint(5, 30), QPoint(5, 50) };
    painter.drawPolygon(triangle, 3);
    painter.save();
    painter.setPen(QPen(palette.color(QPalette::Base)));
    painter.setBrush(palette.brush(QPalette::Base));
    // Angles count in sixteenths of a degree: 1440 is 90 degrees, so the pie spans 90 to 180
    // degrees, its upper left quarter. Painted in the page colour over the triangle, it leaves a
    // rounded inner corner between bar and strip.
    painter.drawPie(QRect(6, 31, 25, 35), 1440, 1440);
    painter.restore();
}
