#pragma once
// The one place where the user interface turns an image name into pixels.
//
// An image name is a path or a bare file name. locateImage finds the file;
// readImageFile reads its bytes and deciphers files that are not stored in a
// standard image format (the program's enciphered pictures carry a suffix
// that no image reader knows); the other operations decode those bytes into
// the toolkit's types. Every failure is a logged empty result: no exception
// leaves the loader.
//
// The loader keeps no state of its own: the content decipher routine is
// installed by the configuration module together with its cipher table
// (installIniCiphers); until then nothing is deciphered. Pixmaps and icons
// belong to the GUI thread: loadPixmap, loadIcon and loadStateIcon are
// called there; readImageFile and loadImage may run on any thread.

#include <cstddef>
#include <string>

class QByteArray;
class QIcon;
class QImage;
class QPixmap;
class TextureMapImage;

class ImageLoader {
public:
    // Deciphers a file's bytes in place (length-keeping).
    using ContentDecipher = void (*)(unsigned char* data, std::size_t length);

    // Files above this size are refused as images ("Failed to open").
    static constexpr long long kMaxImageFileBytes = 256ll << 20;

    // The path of an image, first hit wins: the name itself when that file
    // exists (returned unchanged), else the name below "html" in the
    // per-user data directory, else the name in the image folders of the
    // folder registry in their order, else the program's own copy among its
    // resources (":/images/<name>", the window icon). "" with the error line
    // "ImageLoader::locateImage(): could not locate image <name>" when none
    // exists. A folder is not an image.
    static std::string locateImage(const std::string& name);

    // The located file's bytes, deciphered unless the lower-cased path ends
    // with the name of a format the toolkit's image reader supports. Empty
    // when the image is not found, and with the error line
    // "Failed to open <path>" when it cannot be read.
    static QByteArray readImageFile(const std::string& name);

    // The bytes of readImageFile decoded with automatic format detection;
    // null with the error line "Failed to decode image <name>" on failure.
    static QPixmap loadPixmap(const std::string& name);
    // The same into an image; a decoding failure is a level-50 warning.
    static QImage loadImage(const std::string& name);

    // An icon made by the toolkit from the located file itself (so an
    // enciphered file gives no picture); an empty icon when it is not found.
    static QIcon loadIcon(const std::string& name);

    // A button icon of the images named by the configuration keys prefix +
    // "_ACTIVE" (normal, on), "_NORMAL" (normal, off), "_PRESSED" (active,
    // on), "_HOVER" (active, off) and "_DISABLED" (disabled, off). A missing
    // key or an image that does not load adds nothing (its error lines stay
    // in the log).
    static QIcon loadStateIcon(const std::string& keyPrefix);

    // The image as a texture whose pixels lie in memory as red, green, blue,
    // alpha, top row first; owned by the caller, null when the image is not
    // found or not decodable. Defined in the engine, which owns the texture
    // classes (engine/render/ImageLoaderTextures.cpp): callers link the
    // engine.
    static TextureMapImage* loadTextureMapImage(const std::string& name);

    // Installs the content decipher routine (null: nothing is deciphered).
    static void setContentDecipher(ContentDecipher decipher);
    static ContentDecipher contentDecipher();
};
