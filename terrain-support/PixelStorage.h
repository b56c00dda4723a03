#pragma once
// Pixel types of ImageBuffer and the access strategy of each.
//
// A PixelStorage is a cursor on one pixel of a given type that reads and
// writes the pixel's channels as 8-, 16-, 32-bit unsigned integers or
// floats. The caller walks an image by moving the cursor (next()) by the
// storage's bytes per pixel. Conversions between pixel types go channel by
// channel through these accessors.
//
// The integer forms are derived from the 8-bit form by shifting (a byte b
// reads as b << 8 in 16 bits and b << 24 in 32 bits); the float form is the
// 32-bit value times 2^-32, so a byte b reads as b / 256 and 255 as
// 0.99609375. Floats of 1 or more write the largest value of the target;
// negative floats (and NaN) write 0.
//
// A cursor belongs to one thread at a time, like the image it walks.

#include <cstdint>
#include <memory>

// The pixel type codes; raw tile images store them, so they are fixed.
enum PixelType : std::uint32_t {
    PIXEL_8 = 0, // one byte (grey or alpha)
    PIXEL_I565 = 1, // little-endian word: red bits 11-15, green 5-10, blue 0-4
    PIXEL_I888 = 2, // bytes red, green, blue
    PIXEL_I8888 = 3, // bytes red, green, blue, alpha
    PIXEL_VECTOR3F = 4, // three floats x, y, z
};

class PixelStorage {
public:
    // A new cursor for the pixel type on the given pixel; null for a code
    // outside 0-4.
    static std::unique_ptr<PixelStorage> create(std::uint32_t type, std::uint8_t* pixel = nullptr);
    // Bytes per pixel and channel count of a type; 0 for an unknown one.
    static unsigned bytesPerPixel(std::uint32_t type);
    static unsigned channelCount(std::uint32_t type);
    static bool validType(std::uint32_t type) { return type <= PIXEL_VECTOR3F; }

    virtual ~PixelStorage();
    PixelStorage(const PixelStorage&) = delete;
    PixelStorage& operator=(const PixelStorage&) = delete;

    virtual void setChannel8(unsigned index, std::uint8_t value) = 0;
    virtual void setChannel16(unsigned index, std::uint16_t value);
    virtual void setChannel32(unsigned index, std::uint32_t value);
    virtual void setChannelF(unsigned index, float value);
    virtual std::uint8_t getChannel8(unsigned index) const = 0;
    virtual std::uint16_t getChannel16(unsigned index) const;
    virtual std::uint32_t getChannel32(unsigned index) const;
    virtual float getChannelF(unsigned index) const;

    // Channels first .. first + count - 1 from or into values[0 .. count - 1].
    virtual void setChannels8(unsigned first, const std::uint8_t* values, unsigned count);
    virtual void setChannels16(unsigned first, const std::uint16_t* values, unsigned count);
    virtual void setChannels32(unsigned first, const std::uint32_t* values, unsigned count);
    virtual void setChannelsF(unsigned first, const float* values, unsigned count);
    virtual void getChannels8(unsigned first, std::uint8_t* values, unsigned count) const;
    virtual void getChannels16(unsigned first, std::uint16_t* values, unsigned count) const;
    virtual void getChannels32(unsigned first, std::uint32_t* values, unsigned count) const;
    virtual void getChannelsF(unsigned first, float* values, unsigned count) const;

    unsigned bytesPerPixel() const { return m_bytesPerPixel; }
    unsigned channelCount() const { return m_channelCount; }
    std::uint8_t* pixel() const { return m_pixel; }
    void setPixel(std::uint8_t* pixel) { m_pixel = pixel; }
    // Moves the cursor to the next pixel.
    void next() { m_pixel += m_bytesPerPixel; }

protected:
    PixelStorage(unsigned bytesPerPixel, unsigned channelCount, std::uint8_t* pixel);

private:
    unsigned m_bytesPerPixel;
    unsigned m_channelCount;
    std::uint8_t* m_pixel;
};

// PIXEL_8: every channel index addresses the one byte.
class Storage8 : public PixelStorage {
public:
    explicit Storage8(std::uint8_t* pixel = nullptr);
    void setChannel8(unsigned index, std::uint8_t value) override;
    std::uint8_t getChannel8(unsigned index) const override;
};

// PIXEL_I565: keeps the top 5, 6 and 5 bits of red, green and blue.
class StorageI565 : public PixelStorage {
public:
    explicit StorageI565(std::uint8_t* pixel = nullptr);
    void setChannel8(unsigned index, std::uint8_t value) override;
    std::uint8_t getChannel8(unsigned index) const override;
};

// PIXEL_I888: channel i is byte i.
class StorageI888 : public PixelStorage {
public:
    explicit StorageI888(std::uint8_t* pixel = nullptr);
    void setChannel8(unsigned index, std::uint8_t value) override;
    std::uint8_t getChannel8(unsigned index) const override;
};

// PIXEL_I8888: channel i is byte i.
class StorageI8888 : public PixelStorage {
public:
    explicit StorageI8888(std::uint8_t* pixel = nullptr);
    void setChannel8(unsigned index, std::uint8_t value) override;
    std::uint8_t getChannel8(unsigned index) const override;
};

// PIXEL_VECTOR3F: holds the value itself as a float; integers map to 0..1
// by their full range (b / 255, v / 65535, v * 2^-32) and back.
class StorageVector3f : public PixelStorage {
public:
    explicit StorageVector3f(std::uint8_t* pixel = nullptr);
    void setChannel8(unsigned index, std::uint8_t value) override;
    void setChannel16(unsigned index, std::uint16_t value) override;
    void setChannel32(unsigned index, std::uint32_t value) override;
    void setChannelF(unsigned index, float value) override;
    std::uint8_t getChannel8(unsigned index) const override;
    std::uint16_t getChannel16(unsigned index) const override;
    std::uint32_t getChannel32(unsigned index) const override;
    float getChannelF(unsigned index) const override;
};
