// The simulated camera's line encoder, and the matching decoder.
//
// A line goes out either raw (one byte per pixel) or coded: the first pixel
// whole, then one 4-bit code per pixel, two codes a byte, the low half
// first. Codes 0-7 add 0 to 7 to the previous pixel, 9-15 subtract 7 to 1,
// and 8 is an escape: the next two codes are the pixel itself, low half
// first. Pixel arithmetic wraps modulo 256.
//
// The receiver does not count pixels: it decodes until the pixel that is
// completed once the last data byte has been fetched. encodeLine therefore
// chooses the code so that this end falls exactly on the window's last
// pixel; decodeLine follows the receiver's rule, so a round trip gives back
// every line exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace st4sim {

// The coded form of `width` pixels: the data bytes a coded line carries (its
// count is their number). Empty for fewer than two pixels, where there is no
// code.
std::vector<std::uint8_t> encodeLine(const std::uint8_t* pixels, std::size_t width);

// The pixels of a coded line of `n` data bytes, decoded by the receiver's
// end rule. Data that run out before a pixel is complete (no data at all, or
// an escape in the low half of the last byte) end the line there.
std::vector<std::uint8_t> decodeLine(const std::uint8_t* data, std::size_t n);

// The camera's whole answer to a line command for `width` pixels: echo
// (0x40 + line), count, data, trailer. Coded when the code is shorter than
// the window, raw otherwise (count = width).
std::vector<std::uint8_t> lineExchange(std::uint8_t line, const std::uint8_t* pixels,
                                       std::size_t width);

}  // namespace st4sim
