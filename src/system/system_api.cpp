// The System family: the mail servers of the settings row.
#include "frame/data_location.h"
#include "frame/export.h"
#include "frame/family_cursor.h"
#include "frame/record_fields.h"
#include "system/system_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {
FamilyCursor<CSystemRecordset> g_system(Family::kSystem);
}

extern "C" {

ZIRIZ_API int dbSystemOpen(void) {
  return guarded(0, [] {
    if (!ensure_data_location(nullptr)) return 0;
    return g_system.renew().OpenSettings() ? 1 : 0;
  });
}

ZIRIZ_API int dbSystemGet(DB_SYSTEM* rec) {
  return guarded(0, [&] {
    CSystemRecordset* rs = g_system.open_object();
    if (rs == nullptr || rec == nullptr || rs->IsEOF()) return 0;
    int filled = rs->Logged("Get Error:", [&] {
      copy_to_field(rec->pop3Server, rs->text(CSystemRecordset::kPop3Server));
      copy_to_field(rec->smtpServer, rs->text(CSystemRecordset::kSmtpServer));
    });
    return filled;
  });
}

ZIRIZ_API int dbSystemUpdate(const DB_SYSTEM* rec) {
  return guarded(0, [&] {
    CSystemRecordset* rs = g_system.open_object();
    if (rs == nullptr || rec == nullptr) return 0;
    bool empty = rs->IsBOF() && rs->IsEOF();
    if (!empty && !rs->Logged("MoveFirst Error:", [&] { rs->MoveFirst(); })) return 0;
    bool stored = rs->Logged("Update Error:", [&] {
      if (empty)
        rs->AddNew();
      else
        rs->Edit();
      rs->set_text(CSystemRecordset::kPop3Server, field_text(rec->pop3Server));
      rs->set_text(CSystemRecordset::kSmtpServer, field_text(rec->smtpServer));
      rs->Update();
    });
    if (!stored) rs->CancelUpdate();
    return stored ? 1 : 0;
  });
}

ZIRIZ_API void dbSystemClose(void) {
  guarded_void([] { g_system.dispose(); });
}

}  // extern "C"
