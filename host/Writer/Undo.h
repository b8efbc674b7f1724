#pragma once

#include <cstddef>

namespace Host {

/// Set when a step that failed could not be undone, so that the models follow no state at all.
/// Whoever reads it clears it.
inline bool writesTangled = false;

/// Runs `undo`, which must not leave its own failure behind: that tangles the writes.
template <class Undo>
void undoing(const Undo& undo) noexcept {
  try {
    undo();
  } catch (...) {
    writesTangled = true;
  }
}

/// Runs `step`, which leaves nothing behind when it fails; then `undo` takes back what came before
/// it, and the failure goes on.
template <class Step, class Undo>
void orUndo(const Step& step, const Undo& undo) {
  try {
    step();
  } catch (...) {
    undoing(undo);
    throw;
  }
}

/// Runs `step(i)` for each i below `count`, each of which leaves nothing behind when it fails. When
/// one fails, `undo(i)` takes back those before it, the last first, and the failure goes on.
template <class Step, class Undo>
void allOrNothing(size_t count, const Step& step, const Undo& undo) {
  size_t done = 0;
  orUndo(
      [&] {
        for (; done < count; ++done) step(done);
      },
      [&] {
        while (done > 0) undo(--done);
      });
}

}  // namespace Host
