#include "Pexon/Pkt.h"

namespace Pexon {

std::string Pkt::stringValue() const {
  constexpr size_t bytesShown = 64;
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text = std::to_string(bytes_.size()) + " bytes ";
  for (const U8 byte : bytes_.first(std::min(bytes_.size(), bytesShown))) {
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return bytes_.size() > bytesShown ? text + "..." : text;
}

}  // namespace Pexon
