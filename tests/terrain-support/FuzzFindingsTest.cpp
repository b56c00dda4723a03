// Inputs that the fuzz targets (fuzz/) found to crash, hang or exhaust a
// reader, kept as they were found in data/fuzz/<target>/. Each must now be
// refused, or read, quickly and cleanly; the sanitizer build runs them too.

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/MultiIndexedIO.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string finding(const std::string& target, const std::string& name)
{
    return std::string(VELMAROK_TEST_DATA_DIR) + "/fuzz/" + target + "/" + name;
}

std::vector<std::uint8_t> findingBytes(const std::string& target, const std::string& name)
{
    std::ifstream in(finding(target, name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Channel 0's record claims billions of levels. Opening channel 1 of a dense
// store adds up the size of channel 0's tables first, which walked every one
// of those levels; the size is now out of reach at once and the open fails.
TEST(FuzzFindings, IndexedStoreWithAbsurdLevelCountsOfAnotherChannel)
{
    MultiIndexedIO store(false);
    EXPECT_FALSE(store.open(finding("indexed_store", "other-channel-levels-overflow.dat"), 1, true));
    EXPECT_FALSE(store.isOpen());
}

// A 400-byte code stream whose header declares an image of 16 x 2.4 billion
// pixels. OpenJPEG allocated (and cleared) memory for it while reading the
// header, before the codec compared the size with the input; the code
// stream's header is now checked first.
TEST(FuzzFindings, Jpeg2000CodeStreamDeclaringAGigapixelImage)
{
    const std::vector<std::uint8_t> bytes = findingBytes("codec_jpc", "gigapixel-image-declared.jpc");
    ASSERT_EQ(bytes.size(), 400u);
    for (int format : { ImageCodec::JPC, ImageCodec::JP2 }) {
        ImageBuffer image;
        ImageCodec codec;
        codec.setEncodedBuffer(bytes.data(), bytes.size());
        codec.setImage(&image);
        codec.setFormat(format);
        EXPECT_FALSE(codec.decode()) << format;
        EXPECT_TRUE(image.empty()) << format;
    }
}
