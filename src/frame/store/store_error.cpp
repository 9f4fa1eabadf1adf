// Placeholder (the catalogue change brings the descriptions).
#include "frame/store/store_error.h"
namespace ziriz::store {
std::string error_description(int32_t, const std::string& d) { return d; }
void fail(int32_t n, const std::string& d) { throw StoreError(n, error_description(n, d)); }
}
