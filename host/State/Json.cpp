#include "host/State/Json.h"

#include <cmath>
#include <istream>

#include <nlohmann/json.hpp>

#include "host/Dismantle.h"
#include "host/Refusal.h"

namespace Host {
namespace {

using Json = nlohmann::json;

/// Keys stand as they were written, unescaped: "Ethernet1/2" reads better than "Ethernet1~12".
std::string pointerOf(std::span<const std::string> path) {
  std::string result;
  for (const std::string& key : path) result.append("/").append(printable(key));
  return result;
}

std::string withRange(std::string_view what, U64 least, U64 most) {
  return std::string(what) + " (" + std::to_string(least) + " to " + std::to_string(most) + ')';
}

/// Builds a document of bounded depth, without the members that are taken from it.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit DocumentBuilder(const MemberTaker& take) : take_(take) {}
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;
  ~DocumentBuilder() override {
    dismantle(document_);
    for (Json& container : containers_) dismantle(container);
  }

  const Json& document() const { return document_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t& /*text*/) override { return add(value); }
  bool string(string_t& value) override { return add(value); }
  bool binary(binary_t& value) override { return add(value); }
  bool start_object(size_t /*size*/) override { return open(Json::value_t::object); }
  bool start_array(size_t /*size*/) override { return open(Json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    path_.back() = key;
    if (containers_.back().contains(key)) refuse(pointerOf(path_), "is given twice");
    return true;
  }

  bool parse_error(size_t /*position*/, const std::string& /*token*/,
                   const Json::exception& error) override {
    // The library's text starts with its error number, and may end with any amount of input.
    std::string_view text = error.what();
    text.remove_prefix(text.find(' ') + 1);
    throw NotJson("not valid JSON: " + printable(text.substr(0, text.find("; last read"))));
  }

 private:
  /// Deeper than any state, so that a wrong type is usually refused as such.
  static constexpr size_t maxDepth = 16;

  bool open(Json::value_t type) {
    if (containers_.size() == maxDepth) refuse(pointerOf(path_), "is nested too deeply");
    containers_.emplace_back(type);
    path_.emplace_back("0");
    return true;
  }

  bool close() {
    Json container = std::move(containers_.back());
    containers_.pop_back();
    path_.pop_back();
    return add(std::move(container));
  }

  bool add(Json value) {
    // What is not added, such as a member that was taken, is dropped without allocating.
    const Dismantled<Json> dropped{value};
    if (containers_.empty()) {
      document_ = std::move(value);
    } else if (Json& container = containers_.back(); container.is_array()) {
      container.push_back(std::move(value));
      path_.back() = std::to_string(container.size());
    } else if (!take_(path_, Value(value, path_))) {
      // The member's place first: made with the value on the right, the copy that it is moved to
      // would be dropped by the library's own destructor when the place cannot be had.
      Json& member = container[path_.back()];
      member = std::move(value);
    }
    return true;
  }

  const MemberTaker& take_;
  Json document_;
  /// The containers that are open, and in each the key or index that is being parsed.
  std::vector<Json> containers_;
  std::vector<std::string> path_;
};

}  // namespace

std::string printable(std::string_view text) {
  constexpr size_t maxBytes = 160;
  const std::string quoted =
      Json(text.substr(0, maxBytes)).dump(-1, ' ', false, Json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2) + (text.size() > maxBytes ? "..." : "");
}

std::string pointer(std::initializer_list<std::string_view> keys) {
  return pointerOf(std::vector<std::string>(keys.begin(), keys.end()));
}

void refuse(const std::string& place, const std::string& problem) {
  throw Refusal(place.empty() ? problem : place + ": " + problem);
}

bool Value::isNull() const { return json_.is_null(); }
bool Value::isArray() const { return json_.is_array(); }

bool Value::boolean() const {
  if (!json_.is_boolean()) isNot("true or false");
  return json_.get<bool>();
}

U64 Value::integer(std::string_view what, U64 least, U64 most) const {
  // JSON has one kind of number, so 1e10 is an integer, as long as a double holds it exactly.
  const auto isWhole = [](double x) { return x >= 0 && x <= 0x1p53 && x == std::floor(x); };
  if (json_.is_number_unsigned() || (json_.is_number() && isWhole(json_.get<double>()))) {
    const auto value = json_.get<U64>();
    if (value >= least && value <= most) return value;
  }
  isNot(withRange(what, least, most));
}

const std::string& Value::text(std::string_view what) const {
  if (!json_.is_string()) isNot(what);
  return json_.get_ref<const std::string&>();
}

void Value::forEachElement(const std::function<void(const Value&)>& visit) const {
  if (!json_.is_array()) isNot("an array");
  for (size_t i = 0; i < json_.size(); ++i) {
    const std::string index = std::to_string(i);
    visit(Value(json_[i], {&index, 1}, this));
  }
}

void Value::forEachMember(const std::function<void(const Value&)>& visit) const {
  if (!json_.is_object()) isNot("an object");
  for (const auto& [key, member] : json_.get_ref<const Json::object_t&>()) {
    visit(Value(member, {&key, 1}, this));
  }
}

void Value::visitKey(const std::function<void(const Value&)>& visit) const {
  visit(Value(Json(key()), path_, parent_));
}

std::string Value::place() const { return (parent_ ? parent_->place() : "") + pointerOf(path_); }

void Value::isNot(std::string_view what) const {
  const std::string shown = json_.is_structured() ? "an " + std::string(json_.type_name())
                            : json_.is_string()   ? '"' + printable(text(what)) + '"'
                                                  : json_.dump();
  refuse(place(), shown + " is not " + std::string(what));
}

void parseJson(std::istream& input, const MemberTaker& take,
               const std::function<void(const Value&)>& read) {
  try {
    DocumentBuilder builder(take);
    Json::sax_parse(input, &builder);
    // The parser takes a NUL for the end of its input.
    if (!input.eof()) throw NotJson("not valid JSON: a NUL follows the value");
    read(Value(builder.document(), {}));
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryWhileParsing();
  }
}

}  // namespace Host
