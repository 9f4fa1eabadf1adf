#include "frame/owner_data.h"

#include <optional>
#include <string>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/store_engine.h"
#include "store/predicate.h"
#include "store/store_error.h"

namespace ziriz {

const OwnerColumns& owner_columns() {
  // When the lookup throws, the static stays uninitialized and the next call tries again.
  static const OwnerColumns columns = [] {
    const store::TableDef& t = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
    OwnerColumns c{&t, t.column_index(u8"ユーザー名"), t.column_index(u8"タイプ")};
    if (c.name < 0 || c.type < 0) store::fail(store::kItemNotFound, t.name);
    return c;
  }();
  return columns;
}

int owner_exists(std::string_view owner) {
  if (!is_valid_owner_name(owner)) return 0;
  std::optional<std::string_view> board = board_of_owner(owner);
  try {
    const OwnerColumns& c = owner_columns();
    // "\Board\news" matches name "news" with type kBoardType, "taro" a row whose type is null, so
    // a user and a board of equal name stay distinct.
    store::Predicate who = store::both(
        store::equals(c.name, store::text_value(board.value_or(owner))),
        board ? store::equals(c.type, store::text_value(kBoardType)) : store::is_null(c.type));
    return store_engine().connect(store::DatabaseName::shared()).matching_ids(*c.table, *who).empty() ? 0 : 1;
  } catch (const store::StoreError& error) {
    // Callers get the same 0 as for an unknown owner; only this line tells the two apart.
    log_store_error("User", "Open Error:", error);
    return 0;
  }
}

namespace {

int g_lock_patience_ms = 5000;

}  // namespace

int lock_patience_ms() { return g_lock_patience_ms; }
void set_lock_patience_for_testing(int ms) { g_lock_patience_ms = ms; }

bool log_owner_failure(const store::OwnerStore& owners, const char* log_name, const char* context) {
  std::string why = owners.failure();
  if (why.empty()) return false;
  write_error_log(log_name, context, why.c_str());
  return true;
}

SettingsLock::SettingsLock() {
  // Never held without a site to keep the lock.
  store::OwnerStore* owners = site_owners();
  if (owners == nullptr) return;
  lock_ = owners->lock_settings(lock_patience_ms());
  if (!lock_->held()) log_owner_failure(*owners, "Settings", "Lock Error:");
}

}  // namespace ziriz
