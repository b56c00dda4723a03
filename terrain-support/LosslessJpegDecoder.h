#pragma once
// Decoder of lossless JPEG height streams (ITU T.81, lossless process with
// Huffman coding: SOF3, also accepted under SOF0/SOF1 markers).
//
// One call decodes one stream into width x height 16-bit samples, rows top to
// bottom, holding the first scan component of every sample position. The
// samples keep the stream's bit patterns: a 16-bit stream's values above
// 32767 come out as negative int16 values, and a point transform is not
// undone.
//
// A broken stream never ends the program: every fault (bad markers or tables,
// sizes that do not fit, data that ends early or does not decode) gives a
// result with ok false and a message. The decoder writes only into
// samples[0, min(capacity, width x height)) and reads only data[0, length).
// Everything it allocates lives for the call only, so decodes on different
// threads do not interfere.

#include <cstddef>
#include <cstdint>
#include <string>

struct LosslessJpegResult {
    bool ok = false;
    // Why the decode failed; empty on success.
    std::string error;
    // The frame header, filled in as soon as it was read (also when the decode
    // fails later, for example because the output is too small).
    int precision = 0;
    int height = 0;
    int width = 0;
    int components = 0;
    // Samples written to the output: width x height on success.
    std::size_t samples = 0;

    explicit operator bool() const { return ok; }
};

// Decodes the stream data[0, length) into samples[0, capacity). A frame with
// more than capacity samples is refused before anything is written. With
// verbose set, the frame's precision, height, width and component count are
// printed on standard error once the frame header has been read.
LosslessJpegResult decodeLosslessJpeg(
    const std::uint8_t* data, std::size_t length, std::int16_t* samples, std::size_t capacity, bool verbose = false);
