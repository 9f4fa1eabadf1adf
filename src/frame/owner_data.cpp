#include "frame/owner_data.h"

#include <string>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "store/predicate.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

// The User table's columns that say who an owner is, resolved once.
struct OwnerColumns {
  const store::TableDef* table;
  int name;
  int type;
};

const OwnerColumns& owner_columns() {
  static const OwnerColumns columns = [] {
    const store::TableDef& t = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
    OwnerColumns c{&t, t.column_index(u8"ユーザー名"), t.column_index(u8"タイプ")};
    if (c.name < 0 || c.type < 0) store::fail(store::kItemNotFound, t.name);
    return c;
  }();
  return columns;
}

}  // namespace

int owner_exists(std::string_view owner) {
  if (!is_valid_owner_name(owner)) return 0;
  std::optional<std::string_view> board = board_of_owner(owner);
  try {
    const OwnerColumns& c = owner_columns();
    store::Predicate who = store::both(
        store::equals(c.name, store::text_value(board.value_or(owner))),
        board ? store::equals(c.type, store::text_value(kBoardType)) : store::is_null(c.type));
    return store_engine().connect(store::DatabaseName::shared()).matching_ids(*c.table, *who).empty() ? 0 : 1;
  } catch (const store::StoreError& error) {
    log_store_error("User", "Open Error:", error);
    return 0;
  }
}

bool move_owner_data(std::string_view old_owner, std::string_view new_owner) {
  std::string old_folder = owner_folder(old_owner);
  std::string new_folder = owner_folder(new_owner);
  if (old_folder.empty()) return true;  // such a name never had a folder
  if (new_folder.empty() || !make_owner_folder(new_owner)) return false;
  store::Engine& engine = store_engine();
  if (engine.exists(store::DatabaseName::personal(old_owner))) {
    try {
      engine.move_personal(old_owner, new_owner);
    } catch (const store::StoreError&) {
      return false;
    }
  }
  std::string old_ini = old_folder + "user.ini";
  if (platform::is_file(old_ini) && platform::copy_file_replace(old_ini, new_folder + "user.ini"))
    platform::remove_file(old_ini);
  platform::remove_folder(old_folder);  // only when nothing else is left in it
  return true;
}

OwnerRenameLock::OwnerRenameLock() : lock_(data_folder() + ".rename.lock") {}

}  // namespace ziriz
