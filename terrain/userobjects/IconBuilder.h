#pragma once
// The maker of the icon and thumbnail files of picture points. One builder
// serves the whole process; the user objects' set-up installs it and
// uninstalls it after the manager is gone. While none is installed, picture
// points make no icon or thumbnail (their other files and attributes still
// come).
//
//   ugo::QtIconBuilder builder;
//   ugo::IconBuilder::install(&builder);
//   ...
//   ugo::IconBuilder::install(nullptr);
//
// GUI thread only.

#include <string>

namespace ugo {

class IconBuilder {
public:
    virtual ~IconBuilder() = default;
    // Writes a PNG file at target from the image at source, turned by the
    // angle in degrees, size pixels wide; false when nothing usable was
    // written.
    virtual bool buildIcon(const std::string& source, const std::string& target, int size, float angle) = 0;
    // The same at width × height, the picture covering the whole size.
    virtual bool buildThumbnail(
        const std::string& source, const std::string& target, int width, int height, float angle) = 0;

    static IconBuilder* instance() { return s_instance; }
    // Not owned; null uninstalls.
    static void install(IconBuilder* builder) { s_instance = builder; }

private:
    static inline IconBuilder* s_instance = nullptr;
};

} // namespace ugo
