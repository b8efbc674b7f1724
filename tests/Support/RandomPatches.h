#pragma once

#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/Switch.h"

namespace Testing {

using Json = nlohmann::json;

/// Random choices that are the same for a seed with every standard library.
class Dice {
 public:
  explicit Dice(U32 seed) : engine_(seed) {}

  size_t below(size_t limit) { return engine_() % limit; }
  bool oneIn(size_t odds) { return below(odds) == 0; }
  auto pick(const auto& range) {
    return std::next(std::begin(range), static_cast<ptrdiff_t>(below(std::size(range))));
  }

 private:
  std::mt19937 engine_;
};

/// Makes merge patches of a switch's state. Not every one is acceptable.
class RandomPatches {
 public:
  /// `choices` maps places in the state, as JSON pointers, to arrays of values for them; `A|B` in
  /// a place stands for either. With `removalOdds`, each step of the way to a place is removed
  /// instead, once in so many times.
  RandomPatches(Dice& dice, const char* choices, std::optional<size_t> removalOdds = {})
      : dice_(dice), choices_(Json::parse(choices)), removalOdds_(removalOdds) {}

  /// A patch of a few places.
  Json next() {
    Json patch = Json::object();
    for (size_t count = 1 + dice_.below(3); count > 0; --count) {
      const auto choice = dice_.pick(choices_);
      Json value = *dice_.pick(*choice);
      std::string place;
      for (const std::string& step : split(choice.key().substr(1), '/')) {
        place += '/' + *dice_.pick(split(step, '|'));
        if (!removalOdds_ || !dice_.oneIn(*removalOdds_)) continue;
        value = nullptr;
        break;
      }
      patch[Json::json_pointer(place)] = value;
    }
    return patch;
  }

 private:
  static std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
  }

  Dice& dice_;
  Json choices_;
  std::optional<size_t> removalOdds_;
};

/// Applies the patch, unless the switch refuses it.
inline bool accepts(Host::Switch& theSwitch, const Json& patch) {
  try {
    theSwitch.patch(patch.dump());
    return true;
  } catch (const Host::Refusal&) {
    return false;
  }
}

}  // namespace Testing
