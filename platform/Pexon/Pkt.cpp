/*
 * Writes a frame as text for people to read, with at most 64 of its bytes shown.
 */
#include "Pexon/Pkt.h"

namespace Pexon {

std::string Pkt::stringValue() const {
  constexpr size_t bytesShown = 64;
  constexpr std::string_view digits = "0123456789abcdef";
  const ByteView bytes = frame_.bytes;
  std::string text = std::to_string(bytes.size()) + " bytes ";
  // Only a frame captured short gets this, as in "128 bytes of 1500 ".
  if (frame_.length != bytes.size()) text += "of " + std::to_string(frame_.length) + " ";
  for (const U8 byte : bytes.first(std::min(bytes.size(), bytesShown))) {
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return bytes.size() > bytesShown ? text + "..." : text;
}

}  // namespace Pexon
