#pragma once
// A point that shows a picture: an icon and a thumbnail made from an image
// file by the process's icon builder, and a copy of the image, all three in
// the side-file directory. The feature holds the names (ICON, POI_THUMB,
// HOVER_IMG) and the image as the user chose it (POI_IMAGE).
//
//   auto* picture = new ugo::UserImagePOI(group, pointFile);  // names, no files yet
//   picture->setImage("/photos/hut.jpg", 0.0f);              // icon, thumbnail, copy
//   picture->setImage("/photos/hut.jpg", 90.0f);             // turned: built again
//
// Only bare file names are used for the side files: an ICON or POI_THUMB
// with a folder in it names no file of ours. GUI thread only.

#include "terrain/userobjects/IconBuilder.h"
#include "terrain/userobjects/UserPOI.h"

namespace ugo {

class UserImagePOI : public UserPOI {
public:
    using IconBuilder = ugo::IconBuilder;

    UserImagePOI(UserGroup* group, shp::SHPShapefile* shapefile);
    UserImagePOI(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy);

    int type() const override { return ImagePOIKind; }
    // Deletes the icon and the thumbnail; the image's copy and the page stay.
    void deleteSideFiles() override;

    // A new image, or the current one turned by the angle (degrees): the
    // icon and thumbnail are built again and the image copied anew. Nothing
    // for the current image (as chosen, or its copy) with angle 0. A file
    // that is no image gives no icon or thumbnail (one warning); the copy
    // and the attributes come all the same.
    void setImage(const std::string& path, float angle);

    // The image: as chosen until the copy succeeds, then the copy's name.
    const std::string& picture() const { return m_picture; }
    const std::string& iconFileName() const { return m_iconFile; }
    const std::string& thumbnailFileName() const { return m_thumbnailFile; }
    int iconSize() const { return m_iconSize; }

    std::string makeIconFileName() const;
    std::string makeThumbnailFileName() const;
    // False when a builder is installed and failed (the file is removed);
    // true when it succeeded or none is installed.
    bool buildIcon(float angle);
    bool buildThumbnail(float angle);
    // The copy's file name in the side-file directory (base, "_", hex
    // digits, the original suffix; turned copies add ".png"), or the path
    // given when the copy cannot be made.
    std::string copyImageIntoSideFileDirectory(const std::string& path, float angle);

    // SIZE and LINE_COLOR of the picture defaults, else pointDefault.
    static std::string pictureDefault(const std::string& field);

private:
    std::string uniqueSideFileName(const std::string& prefix, const std::string& suffix) const;

    std::string m_picture;
    std::string m_iconFile;
    std::string m_thumbnailFile;
    int m_iconSize = 0;
};

} // namespace ugo
