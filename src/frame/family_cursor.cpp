/*
 * Cursors register by Family on construction, so that release_family_cursors can dispose of them
 * in enum order.
 */
#include "frame/family_cursor.h"

#include <array>

#include "frame/export.h"

namespace ziriz {
namespace {

// Created on first use, so cursors constructed during static initialization elsewhere find it
// ready.
std::array<FamilyCursorBase*, static_cast<std::size_t>(Family::kCount)>& registry() {
  static std::array<FamilyCursorBase*, static_cast<std::size_t>(Family::kCount)> cursors{};
  return cursors;
}

}  // namespace

FamilyCursorBase::FamilyCursorBase(Family family) { registry()[static_cast<std::size_t>(family)] = this; }

void release_family_cursors() {
  for (FamilyCursorBase* cursor : registry()) {
    if (cursor != nullptr) guarded_void([&] { cursor->dispose(); });
  }
}

}  // namespace ziriz
