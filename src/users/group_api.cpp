// The Group family: the list of organisation groups.
#include "frame/family_api.h"
#include "users/group_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CGroupRecordSet> g_group(Family::kGroup);
using Rs = CGroupRecordSet;

const FieldMap<DB_GROUP>& fields() {
  static const FieldMap<DB_GROUP> map{
      text_field(&DB_GROUP::name, Rs::kName),
      number_field(&DB_GROUP::level, Rs::kLevel),
  };
  return map;
}

}  // namespace

extern "C" {

ZIRIZ_API int dbGroupOpen(void) { return open_entry(g_group, OpenLog::kSilent); }
ZIRIZ_API void dbGroupClose(void) { close_family(g_group); }
ZIRIZ_API int dbGroupGet(DB_GROUP* rec) { return get_entry(g_group, rec, fields(), true); }

// A name is added at most once, also when another process adds it at the same moment.
ZIRIZ_API int dbGroupAppend(const char* name, int32_t level) {
  return on_open_cursor(g_group, [&](Rs& rs) {
    if (*name == '\0') return 0;  // a nameless group is refused
    return add_unique(rs, store::equals(Rs::kName, store::text_value(name)), [&] {
      rs.set_text(Rs::kName, name);
      rs.set_number(Rs::kLevel, level);
    });
  }, name);
}

ZIRIZ_API int dbGroupFind(const char* name, DB_GROUP* rec) {
  return on_open_cursor(g_group, [&](Rs& rs) { return find_and_fill(rs, Rs::kName, name, *rec, fields()); }, name, rec);
}

ZIRIZ_API int dbGroupUpdate(const DB_GROUP* rec) {
  return on_open_cursor(g_group, [&](Rs& rs) {
    const char* context = rs.contexts().update;
    if (field_text(rec->name).empty()) return 0;  // a nameless group is refused
    return !rs.IsEOF() && store_record(rs, RowChange::kEdit, {context, context}, fields(), *rec) ? 1 : 0;
  }, rec);
}

ZIRIZ_API int dbGroupDelete(const char* name) {
  return on_open_cursor(g_group, [&](Rs& rs) { return find_by_text(rs, Rs::kName, name) ? delete_current(rs) : 0; }, name);
}

}  // extern "C"
