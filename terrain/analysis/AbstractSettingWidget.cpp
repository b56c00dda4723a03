/*
 * Builds the common header of a settings page as a layout that the derived page places itself.
 */
#include "terrain/analysis/AbstractSettingWidget.h"

#include <QLabel>
#include <QVBoxLayout>

AbstractSettingWidget::AbstractSettingWidget(QWidget* parent)
    : QWidget(parent)
{
}

QVBoxLayout* AbstractSettingWidget::createHeader(const QString& title, const QString& description)
{
    // Nothing here has a parent yet; Qt gives the labels one once the layout is installed on a
    // widget.
    auto* header = new QVBoxLayout;
    auto* titleLabel = new QLabel(title);
    QFont bold = titleLabel->font();
    bold.setWeight(75);
    titleLabel->setFont(bold);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    auto* descriptionLabel = new QLabel(description);
    descriptionLabel->setWordWrap(true);
    header->addWidget(titleLabel);
    header->addWidget(descriptionLabel);
    header->addSpacing(10);
    return header;
}
