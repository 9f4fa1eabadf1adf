// The AddGroup family: one owner's list of address group names. The list is
// not tied to the address book: entries filed under a removed name keep it.
#include <cstring>

#include "address/address_group_table.h"
#include "base/sjis.h"
#include "frame/family_api.h"
#include "frame/owner_data.h"
#include "frame/version_tables.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CAddGroupRecordset> g_add_group(Family::kAddGroup);
using Rs = CAddGroupRecordset;

bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

extern "C" {

// An owner the User table does not know (or whose name is refused) gets 0
// before any earlier list is closed, and no PersonalDatabase is made.
ZIRIZ_API int dbAddgroupOpen(const char* owner) {
  return guarded(0, [&] { return open_owner_family(g_add_group, owner, [](Rs&) {}); });
}

ZIRIZ_API void dbAddgroupClose(void) { close_family(g_add_group); }

ZIRIZ_API void dbAddgroupFirst(void) {
  on_open_cursor(g_add_group, [](Rs& rs) { return rs.First() ? 1 : 0; });
}

// The whole name: the column holds at most 255 bytes, so `name` needs 256
// (a longer value written by other means is cut there, between characters).
ZIRIZ_API int dbAddgroupGet(char* name) {
  return on_open_cursor(g_add_group, [&](Rs& rs) {
    if (rs.IsEOF()) return 0;
    std::string value;
    if (!rs.Logged(rs.contexts().get, [&] { value = rs.text(Rs::kName); })) return 0;
    copy_to_buffer(name, kNameBufferBytes, value);
    rs.Next();
    return 1;
  }, name);
}

// The test and the add are one unit, so two requests of the owner never add
// one name twice.
ZIRIZ_API void dbAddgroupAppend(const char* name) {
  on_open_cursor(g_add_group, [&](Rs& rs) {
    if (is_empty(name)) return 0;
    return add_unique(rs, store::equals(Rs::kName, store::text_value(name)), [&] { rs.set_text(Rs::kName, name); });
  }, name);
}

ZIRIZ_API int dbAddgroupFind(const char* name) {
  return on_open_cursor(g_add_group, [&](Rs& rs) { return !is_empty(name) && find_by_text(rs, Rs::kName, name) ? 1 : 0; },
                        name);
}

ZIRIZ_API int dbAddgroupDelete(const char* name) {
  return on_open_cursor(g_add_group, [&](Rs& rs) {
    if (is_empty(name) || !find_by_text(rs, Rs::kName, name)) return 0;
    return delete_current(rs, [&] { count_personal_deletion(rs.owner()); });
  }, name);
}

}  // extern "C"
