#pragma once

#include "Vek/Entity.h"

namespace KernelNetInfo {

/// The kernel's view of one namespace. It is handed on, but packet access asks the kernel itself.
struct Status final : Vek::Entity {
  using Entity::Entity;
};

}  // namespace KernelNetInfo
