// Fuzz target: one texture cell (u32 format code, then the payload) through
// the texture instantiator, as the tile pipeline's worker hands it over. A
// decoded image must fit the codec's allowance for the cell's length; a
// block-format cell must hold every block of its declared picture.

#include "engine/dataset/TextureMapInstantiator.h"
#include "engine/dataset/TextureMapS3TC.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    TextureMapInstantiator inst;
    const bool ok = inst.instantiate(0, 0, 0, data, std::uint32_t(size), 1.0f);
    if (ok != (inst.instance != nullptr) || ok != inst.decoded())
        __builtin_trap(); // success and the instance go together
    if (ok) {
        const std::uint32_t code = inst.formatCode();
        const ImageBuffer* image = inst.decodedImage();
        const StreamInstantiator& asInstantiator = inst;
        if (code == 5 || code == 7 || code == 8 || code == 9) {
            if (image || asInstantiator.byteSize() != 0)
                __builtin_trap(); // block formats are never decompressed here
            const std::uint32_t width = data[4] | (data[5] << 8) | (data[6] << 16) | (std::uint32_t(data[7]) << 24);
            const std::uint32_t height = data[8] | (data[9] << 8) | (data[10] << 16) | (std::uint32_t(data[11]) << 24);
            if (TextureMapS3TC::blockBytes(int(code), width, height) > size - 12)
                __builtin_trap(); // the upload would read past the cell
        } else {
            if (!image || image->empty() || image->byteCount() > ImageCodec::maxDecodedBytes(size))
                __builtin_trap();
            // Touch the last pixel byte the upload would read.
            volatile std::uint8_t sink = image->data()[image->byteCount() - 1];
            (void)sink;
        }
    }
    inst.releaseIfHeld();
    return 0;
}
