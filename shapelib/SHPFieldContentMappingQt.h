#pragma once
// The content mapping read from the XML file SHAPE_CONTENT_MAPPING_FILE
// names: below the document element "root", every element "mapping"
// enters its attribute "from" (the value as stored) with its attribute
// "to" (the text shown), a later entry with the same "from" replacing an
// earlier one; every element "sortingmapping" appends to the layer tree's
// sorting map one pair (c, first character of "to") for each character c
// of its "from", so that <sortingmapping from="ÄÖÜ" to="A"/> sorts
// "Ötztal" among the names beginning with A.
//
//   <root>
//     <mapping from="SL_1" to="Sessellift Nord"/>
//     <sortingmapping from="ÄÖÜ" to="A"/>
//   </root>
//
// A file that cannot be read, is no XML or has another document element
// changes nothing: load logs why and returns false. The sorting pairs live
// as long as the process; loading a file twice appends them twice.
//
// GUI thread only.

#include "shapelib/SHPFieldMapping.h"

class QByteArray;

namespace shp {

class SHPFieldContentMappingQt : public SHPFieldContentMapping {
public:
    bool load(const std::string& fileName) override;
    // The same from the file's bytes; name only names it in log lines.
    bool loadData(const QByteArray& data, const std::string& name);
};

} // namespace shp
