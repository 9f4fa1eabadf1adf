#include "frame/version_tables.h"

#include "frame/error_log.h"
#include "store/store_error.h"

namespace ziriz {

CDataVersionRecordset::CDataVersionRecordset() : SharedRecordSet("Version", nullptr) {}

void CDataVersionRecordset::bump_deletion_counter(int n) {
  if (!IsOpen()) Open();
  IncrementFirstRow(kDeletionCount, n);
  Close();
}

CUserVersionRecordset::CUserVersionRecordset() : PersonalRecordSet("Version", "UserVersion") {}

bool CUserVersionRecordset::OpenOwner(std::string_view owner) {
  if (!owner.empty()) set_owner(owner);
  return OpenLogged("Open Error:");
}

int CUserVersionRecordset::bump_deletion_counter(std::string_view owner, int n) {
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
  counter.bump_deletion_counter(owner, 1);
}

}  // namespace ziriz
