/*
 * Binds two recordsets to tables with the same name and columns, one in the shared database and
 * one in an owner's personal database, and adds to their deletion counters. Each count opens the
 * table, increments the first row and closes it again. The shared path reports failure by
 * exception, the personal one by return value.
 */
#include "frame/version_tables.h"

#include "frame/error_log.h"
#include "store/store_error.h"

namespace ziriz {

namespace {

const TableSpec kDataVersionSpec{
    .table = "Version",
    .database = store::DatabaseKind::kShared,
    .log_name = nullptr,
    .columns = {{kVersionNumber, "Version"}, {kDeletionCount, u8"削除数"}},
};
ZIRIZ_REGISTER_TABLE_SPEC(kDataVersionSpec);

const TableSpec kUserVersionSpec{
    .table = "Version",
    .database = store::DatabaseKind::kPersonal,
    .log_name = "UserVersion",
    .columns = {{kVersionNumber, "Version"}, {kDeletionCount, u8"削除数"}},
};
ZIRIZ_REGISTER_TABLE_SPEC(kUserVersionSpec);

}  // namespace

CDataVersionRecordset::CDataVersionRecordset() : SharedRecordSet(kDataVersionSpec) {}

// StoreError is not caught here; count_shared_deletion catches and logs it.
void CDataVersionRecordset::bump_deletion_counter(int n) {
  if (!IsOpen()) Open();
  IncrementFirstRow(kDeletionCount, n);
  Close();
}

CUserVersionRecordset::CUserVersionRecordset() : PersonalRecordSet(kUserVersionSpec) {}

bool CUserVersionRecordset::OpenOwner(std::string_view owner) {
  if (!owner.empty()) set_owner(owner);
  return OpenLogged("Open Error:");
}

int CUserVersionRecordset::bump_deletion_counter(std::string_view owner, int n) {
  // The owner matters only while the recordset is closed; an open one keeps counting in the
  // database it was opened on.
  if (!IsOpen() && !OpenOwner(owner)) return 0;
  bool done = Logged("Update Error:", [&] { IncrementFirstRow(kDeletionCount, n); });
  Close();
  return done ? 1 : 0;
}

void count_shared_deletion() {
  try {
    CDataVersionRecordset counter;
    counter.bump_deletion_counter(1);
  } catch (const store::StoreError& error) {
    // The class logs nothing of its own; a lost count is still worth a line.
    log_store_error("DataVersion", "Update Error:", error);
  }
}

void count_personal_deletion(std::string_view owner) {
  CUserVersionRecordset counter;
  // The 0 or 1 result is dropped, so the caller cannot tell a lost count.
  counter.bump_deletion_counter(owner, 1);
}

}  // namespace ziriz
