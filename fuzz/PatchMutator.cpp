// Changed bytes seldom leave a line valid JSON, and then the agent never sees it. So every other
// mutation adds a line that is: a patch of one member, taken from the input or from the rich state.

#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fuzz/RichState.h"

extern "C" size_t LLVMFuzzerMutate(U8* data, size_t size, size_t maxSize);

namespace Fuzz {
namespace {

using Json = nlohmann::json;

class PatchMutator {
 public:
  explicit PatchMutator(unsigned seed) : random_(seed) {}

  bool oneIn(size_t chances) { return below(chances) == 0; }

  std::string withNewLine(const std::string& input) {
    static const Json rich = Json::parse(richState);
    std::vector<std::string> lines;
    std::istringstream stream(input);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);

    const Json line = lines.empty() ? Json() : parsed(lines[below(lines.size())]);
    const Json patch = oneMember(line.is_object() && oneIn(2) ? line : rich);
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(below(lines.size() + 1)), patch.dump());

    std::string output;
    for (const std::string& each : lines) output += each + '\n';
    return output;
  }

 private:
  size_t below(size_t limit) { return random_() % limit; }

  static Json parsed(const std::string& text) {
    return Json::accept(text) ? Json::parse(text) : Json();
  }

  Json oneMember(const Json& object) {
    if (object.empty()) return object;
    const auto member = std::next(object.begin(), static_cast<ptrdiff_t>(below(object.size())));
    const bool descend = member->is_object() && !oneIn(4);
    return Json::object({{member.key(), descend ? oneMember(*member) : varied(*member)}});
  }

  /// Null, which removes the member, or else the value, perhaps changed.
  Json varied(const Json& value) {
    if (oneIn(3)) return nullptr;
    if (oneIn(2)) return value;
    if (value.is_boolean()) return !value.get<bool>();
    std::string text = value.dump();
    const size_t size = text.size();
    text.resize(2 * size);
    text.resize(LLVMFuzzerMutate(reinterpret_cast<U8*>(text.data()), size, text.size()));
    return parsed(text);
  }

  std::mt19937 random_;
};

}  // namespace
}  // namespace Fuzz

extern "C" size_t LLVMFuzzerCustomMutator(U8* data, size_t size, size_t maxSize, unsigned seed) {
  Fuzz::PatchMutator mutator(seed);
  if (mutator.oneIn(2)) {
    const std::string longer = mutator.withNewLine(std::string(data, data + size));
    if (longer.size() <= maxSize) return longer.copy(reinterpret_cast<char*>(data), maxSize);
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
