// What the fuzz checks share. Each check takes one input, runs it through a
// surface that callers control and throws CheckFailure when a property does
// not hold; a fuzz target turns that into a crash, the corpus replay of the
// test suite into a test failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ziriz::fuzz {

struct CheckFailure : std::logic_error {
  using std::logic_error::logic_error;
};

[[noreturn]] inline void fail_check(const std::string& what) { throw CheckFailure(what); }

// `s` with every byte outside printable ASCII as \xNN, for messages.
inline std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

inline std::string_view as_text(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut into `n` fields at its first n - 1 NUL bytes; missing fields
// are empty, and the last one keeps any further NUL bytes.
inline std::vector<std::string_view> nul_fields(std::string_view input, std::size_t n) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < n) {
    const auto nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    fields.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  fields.push_back(input);
  fields.resize(n);
  return fields;
}

}  // namespace ziriz::fuzz
