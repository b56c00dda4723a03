/*
 * Holds a tool's current cursor, overlay cursor and capture flag, and tells listeners when the
 * current cursor or the flag changes. Those setters store the new value first and emit afterwards,
 * so a slot already reads the new state; the overlay setters stay silent. Bitmap bytes are copied
 * on the way in, so each cursor owns its own buffer. Translated tool texts are looked up once and
 * then served from a cache.
 */
#include "terrain/base/tools/Tool.h"

#include <QCoreApplication>
#include <QString>

#include <cstring>
#include <map>

namespace tools {

namespace {

// Gives null for a null source or a size that is not positive; otherwise bytes must hold at least
// width x height bytes.
std::unique_ptr<unsigned char[]> copyBitmap(int width, int height, const unsigned char* bytes)
{
    if (!bytes || width <= 0 || height <= 0)
        return nullptr;
    // Widened before multiplying, since a product such as 65536 x 65536 does not fit an int.
    const std::size_t size = std::size_t(width) * std::size_t(height);
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::memcpy(copy.get(), bytes, size);
    return copy;
}

} // namespace

ToolCursor::ToolCursor(const ToolCursor& other)
    : kind(other.kind)
    , hotX(other.hotX)
    , hotY(other.hotY)
    , width(other.width)
    , height(other.height)
    , bitmap(copyBitmap(other.width, other.height, other.bitmap.get()))
{
}

ToolCursor& ToolCursor::operator=(const ToolCursor& other)
{
    if (this == &other)
        return *this;
    // The copy first: other may own the buffer that is replaced.
    std::unique_ptr<unsigned char[]> copy = copyBitmap(other.width, other.height, other.bitmap.get());
    kind = other.kind;
    hotX = other.hotX;
    hotY = other.hotY;
    width = other.width;
    height = other.height;
    bitmap = std::move(copy);
    return *this;
}

void ToolCursor::setBitmap(int newWidth, int newHeight, const unsigned char* bytes, int newHotX, int newHotY)
{
    // Copied before the old buffer is released, because bytes may point into it.
    std::unique_ptr<unsigned char[]> copy = copyBitmap(newWidth, newHeight, bytes);
    kind = Bitmap;
    hotX = newHotX;
    hotY = newHotY;
    width = newWidth;
    height = newHeight;
    bitmap = std::move(copy);
}

Tool::Tool() = default;

Tool::~Tool() = default;

void Tool::setCursor(const ToolCursor& cursor, bool force)
{
    // Buffers are compared by address and each copy has its own, so a bitmap cursor held elsewhere
    // counts as different even with equal pixels. A repeated shape without a bitmap stays quiet.
    const bool differs = cursor.kind != currentCursor.kind || cursor.hotX != currentCursor.hotX
        || cursor.hotY != currentCursor.hotY || cursor.width != currentCursor.width
        || cursor.height != currentCursor.height || cursor.bitmap.get() != currentCursor.bitmap.get();
    if (!differs && !force)
        return;
    currentCursor = cursor;
    cursorChanged.emit(this);
}

void Tool::setBitmapCursor(int width, int height, const unsigned char* bytes, int hotX, int hotY)
{
    currentCursor.setBitmap(width, height, bytes, hotX, hotY);
    cursorChanged.emit(this);
}

void Tool::setCursorShape(std::uint32_t kind, bool force)
{
    if (kind == currentCursor.kind && !force)
        return;
    // Hot spot, size and bitmap stay as they were.
    currentCursor.kind = kind;
    cursorChanged.emit(this);
}

void Tool::setActive()
{
    if (active)
        return;
    active = true;
    activeChanged.emit(this);
}

void Tool::setInactive()
{
    if (!active)
        return;
    active = false;
    activeChanged.emit(this);
}

void Tool::setOverlayCursor(int width, int height, const unsigned char* bytes, int hotX, int hotY)
{
    overlayCursor.setBitmap(width, height, bytes, hotX, hotY);
}

void Tool::setOverlayCursorShape(std::uint32_t kind)
{
    overlayCursor.kind = kind;
}

std::string translateString(const std::string& context, const std::string& text)
{
    // The program's 8-bit strings are UTF-8 throughout.
    return QCoreApplication::translate(context.c_str(), text.c_str()).toStdString();
}

const std::string& translatedToolText(const char* text)
{
    // Map nodes stay in place when others are added, so references handed out earlier remain valid
    // as the cache grows.
    static std::map<std::string, std::string> cache;
    auto found = cache.find(text);
    if (found == cache.end())
        found = cache.emplace(text, translateString("Tool", text)).first;
    return found->second;
}

} // namespace tools
