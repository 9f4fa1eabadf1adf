// The bytes of the shared debug area, exactly as every process maps them.
// Programs of older releases map the same name, so nothing here may move.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ziriz::debug_area {

inline constexpr int32_t kAreaSize = 256028;  // bytes of the whole area
inline constexpr char kSignature[8] = {'z', 'i', 'r', 'i', 'z', 0, 0, 0};
inline constexpr int kSlotCount = 1000;  // slots in the area; the last is never used
inline constexpr int kSlotSize = 256;    // a line of at most 255 bytes and its terminator
inline constexpr int kMaxLineLength = kSlotSize - 1;
// Indices run from 0 to kIndexLimit - 1; advancing past the last wraps to 0.
// So slot 999 is never used and the ring holds at most 998 unread lines.
inline constexpr int32_t kIndexLimit = 999;

// Integers are 32-bit little-endian; the host's own order must be that.
struct Layout {
  char signature[8];      // kSignature once initialised
  int32_t size;           // kAreaSize, or less in an area of an older layout
  int32_t dialup_window;  // published by dbSetDialupWnd, never read here
  int32_t read_index;     // R: the next slot dbGetDebugLog returns
  int32_t write_index;    // W: the next slot dbDebugString fills
  int32_t oldest_index;   // O: the oldest line kept; W == O means none was ever written
  char slots[kSlotCount][kSlotSize];  // zero-terminated texts
};

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(Layout) == kAreaSize);
static_assert(offsetof(Layout, signature) == 0);
static_assert(offsetof(Layout, size) == 8);
static_assert(offsetof(Layout, dialup_window) == 12);
static_assert(offsetof(Layout, read_index) == 16);
static_assert(offsetof(Layout, write_index) == 20);
static_assert(offsetof(Layout, oldest_index) == 24);
static_assert(offsetof(Layout, slots) == 28);

// The index after `i` in the ring.
constexpr int32_t next_index(int32_t i) { return i + 1 == kIndexLimit ? 0 : i + 1; }

// `i` when it is a valid index, else 0. Every index read from the area passes
// here before it addresses a slot: the area is writable by every process, and
// a stray value must never make this one write outside its view.
constexpr int32_t checked_index(int32_t i) { return i >= 0 && i < kIndexLimit ? i : 0; }

}  // namespace ziriz::debug_area
