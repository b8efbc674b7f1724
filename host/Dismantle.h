#pragma once

namespace Host {

/// Empties a JSON value, of either of the library's kinds, from its leaves up. The library's
/// destructor allocates for a container that is not empty, and cannot throw, so a value dropped for
/// want of memory would end the process.
template <class Json>
void dismantle(Json& value) noexcept {
  if (value.is_array()) {
    auto& elements = value.template get_ref<typename Json::array_t&>();
    for (Json& element : elements) dismantle(element);
    elements.clear();
  } else if (value.is_object()) {
    auto& members = value.template get_ref<typename Json::object_t&>();
    for (auto& [key, member] : members) dismantle(member);
    members.clear();
  }
}

/// Dismantles a value as it goes out of scope, whatever the way out.
template <class Json>
struct Dismantled {
  explicit Dismantled(Json& value) : value(value) {}
  Dismantled(const Dismantled&) = delete;
  Dismantled& operator=(const Dismantled&) = delete;
  ~Dismantled() { dismantle(value); }
  Json& value;
};

}  // namespace Host
