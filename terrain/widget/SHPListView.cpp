/*
 * Gives the list view's virtual methods inert defaults: a view that overrides nothing offers an
 * empty action list, reports a null current object and drops the data it is handed.
 */
#include "terrain/widget/SHPListView.h"

namespace shp {

std::vector<ContextMenuEntry> SHPListView::itemActions(SHPListItem*)
{
    return {};
}

SHPObject* SHPListView::currentObject()
{
    return nullptr;
}

void SHPListView::addTocFile(const shptoc::TocFile*) { }

void SHPListView::openTocFile(const std::string&) { }

void SHPListView::loadLocalShapeData(const std::string&, const std::string&, bool) { }

void SHPListView::requestMissingShapes(const std::string&, const std::string&, bool) { }

void SHPListView::processShapefileTocData(uint, QByteArray) { }

} // namespace shp
