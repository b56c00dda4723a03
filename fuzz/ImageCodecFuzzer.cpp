// Fuzz target: one decoding path of the tile image codec, chosen when the
// target is built (VELMAROK_FUZZ_CODEC_FORMAT, an ImageCodec::Format code;
// 0 for the block formats, which take their code from the first input
// byte). The input is the encoded cell; a decoded image is converted to
// RGBA the way the texture code uses it.

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#ifndef VELMAROK_FUZZ_CODEC_FORMAT
#error "VELMAROK_FUZZ_CODEC_FORMAT must name the decoding path"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int format = VELMAROK_FUZZ_CODEC_FORMAT;
    if (format == 0) {
        if (size == 0)
            return 0;
        static const int kBlockFormats[4] = { ImageCodec::S3TC, ImageCodec::DXT1, ImageCodec::DXT3, ImageCodec::DXT5 };
        format = kBlockFormats[data[0] & 3];
        ++data;
        --size;
    }

    ImageBuffer image;
    ImageCodec codec;
    codec.setEncodedBuffer(data, size);
    codec.setImage(&image);
    codec.setFormat(format);
    if (!codec.decode()) {
        if (!image.empty())
            __builtin_trap(); // a failed decode leaves no pixels behind
        return 0;
    }
    if (image.byteCount() > ImageCodec::maxDecodedBytes(size))
        __builtin_trap();
    std::unique_ptr<ImageBuffer> rgba = image.toRGBA8888();
    volatile std::uint8_t sink = rgba && rgba->byteCount() ? rgba->data()[rgba->byteCount() - 1] : 0;
    (void)sink;
    return 0;
}
