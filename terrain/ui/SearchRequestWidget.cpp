#include "terrain/ui/SearchRequestWidget.h"

SearchRequestWidget::SearchRequestWidget(QWidget* parent)
    : QWidget(parent)
{
}
