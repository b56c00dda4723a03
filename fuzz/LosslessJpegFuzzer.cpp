// Fuzz target: the lossless JPEG decoder. The frame size is learnt from a
// first call without output; the output of the second call is exactly as
// large as the frame needs, so a write past it is seen at once.

#include "terrain-support/LosslessJpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Frames larger than this are only checked for their refusal.
constexpr std::size_t kMaxSamples = std::size_t(1) << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LosslessJpegResult header = decodeLosslessJpeg(data, size, nullptr, 0);
    if (header.ok || header.width <= 0 || header.height <= 0)
        return 0;
    std::size_t needed = std::size_t(header.width) * std::size_t(header.height);
    if (needed > kMaxSamples)
        return 0;
    std::unique_ptr<std::int16_t[]> samples(new std::int16_t[needed]);
    LosslessJpegResult result = decodeLosslessJpeg(data, size, samples.get(), needed);
    if (result.ok && result.samples != needed)
        __builtin_trap();
    if (needed > 1) {
        // One sample too few: refused before anything is written.
        LosslessJpegResult shortResult = decodeLosslessJpeg(data, size, samples.get(), needed - 1);
        if (shortResult.ok)
            __builtin_trap();
    }
    return 0;
}
