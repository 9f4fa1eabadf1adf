// Placeholder (the catalogue change brings the tables).
#include "frame/store/schema.h"
#include "frame/store/store_error.h"
namespace ziriz::store {
// The list is a function-local static, so the reference handed out stays valid from call to call.
const std::vector<TableDef>& catalogue() { static std::vector<TableDef> t; return t; }
const TableDef& table_def(std::string_view name) { fail(kTableNotFound, std::string(name)); }
int TableDef::column_index(std::string_view) const { return -1; }
}
