// Placeholder: the record store lands in the next change.
#include "frame/store/database.h"
#include "frame/store/store_error.h"
namespace ziriz::store {
void close_all_databases() {}
}
