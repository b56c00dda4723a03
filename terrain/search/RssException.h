#pragma once
// The error of the feed handler: a feed whose content cannot be read (a
// number that is no number, an external entity or DTD that is refused).

#include <stdexcept>
#include <string>

namespace GeoDataImport {

class RssException : public std::runtime_error {
public:
    explicit RssException(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace GeoDataImport
