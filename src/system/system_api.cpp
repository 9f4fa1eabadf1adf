// The System family: the mail servers of the settings row.
#include "frame/family_api.h"
#include "system/system_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {
FamilyCursor<CSystemRecordset> g_system(Family::kSystem);
using Rs = CSystemRecordset;
const FieldMap<DB_SYSTEM>& fields() {
  static const FieldMap<DB_SYSTEM> map{
      text_field(&DB_SYSTEM::pop3Server, Rs::kPop3Server),
      text_field(&DB_SYSTEM::smtpServer, Rs::kSmtpServer),
  };
  return map;
}
}  // namespace

extern "C" {

ZIRIZ_API int dbSystemOpen(void) { return open_entry(g_system); }
ZIRIZ_API int dbSystemGet(DB_SYSTEM* rec) { return get_entry(g_system, rec, fields(), false); }
ZIRIZ_API void dbSystemClose(void) { close_family(g_system); }

// Changes the first row, or adds the one row when there is none: once, also
// when several processes make their first update at the same moment.
ZIRIZ_API int dbSystemUpdate(const DB_SYSTEM* rec) {
  return on_open_cursor(g_system, [&](Rs& rs) {
    return store_single_row(rs, {"Update Error:", "Update Error:"}, [&] { return fields().store(rs, *rec); });
  }, rec);
}

}  // extern "C"
