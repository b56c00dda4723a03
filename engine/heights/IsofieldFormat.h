#pragma once
// The Isofield height file: a 4172-byte header, then the samples.
//
//   offset  size  field (numbers little-endian)
//   0       3     magic "iso"
//   3       1     storage form: 's' raw samples, 'J' lossless JPEG, 'P' PNG
//   4       4     width, int32
//   8       4     height, int32
//   12      48    geotransform GT0..GT5, doubles (origin x, pixel width, row
//                 rotation, origin y, column rotation, pixel height)
//   60      8     scale, double
//   68      8     offset, double: height = sample * scale - offset
//   76      4096  projection, zero-terminated WKT
//
// Samples without a height: after the projection text's terminator the
// field may hold the zero-terminated text "nodata N" (N a sample value,
// decimal): samples N are no height. Readers that know nothing of it stop
// at the projection's terminator; files without it have a height in every
// sample.
//
// 's': width x height unsigned 16-bit samples, row by row, scrambled as
// words (sample_word_inverse_transform). 'J': the rest of the file is a
// lossless JPEG stream of the samples, scrambled as bytes. 'P' is refused
// by the reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IsofieldHeader {
    static constexpr std::size_t kSize = 4172;
    static constexpr std::size_t kProjectionSize = 4096;

    char storage = 's';
    std::int32_t width = 0;
    std::int32_t height = 0;
    double geoTransform[6] = { 0, 1, 0, 0, 0, -1 };
    double scale = 1.0;
    double offset = 0.0;
    std::string projection; // WKT
    bool hasNoData = false;
    std::uint16_t noDataSample = 0;

    // From kSize bytes; false when the magic is not "iso". The projection
    // is read up to its terminator or the end of its field.
    bool parse(const std::uint8_t* bytes);
    // kSize bytes; a projection text longer than the field is cut so that
    // its terminator fits (and the no-data mark, when there is one).
    std::vector<std::uint8_t> serialize() const;
};
