// Column values of the record store.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace ziriz::store {

// No value (NULL), an integer (Long, ID, Yes/No) or a text (Text, long text,
// and Date/Time in its stored form). Texts are Shift-JIS bytes.
using Value = std::variant<std::monostate, int64_t, std::string>;

inline bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace ziriz::store
