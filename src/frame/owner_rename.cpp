#include "frame/owner_rename.h"

#include <optional>
#include <string>
#include <vector>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/store_engine.h"
#include "store/kept_rename.h"
#include "store/schema.h"
#include "store/store_error.h"

namespace ziriz {

namespace {

// What a rename on any engine learns from the frame: owner names, the User
// table's rows, and the ErrorLog.
class FrameRenameHost final : public store::RenameHost {
 public:
  std::string owner_of(const std::string& name, bool board) override {
    std::string owner = owner_of_row(name, board);
    return is_valid_owner_name(owner) ? owner : std::string();
  }

  std::string moving_name() override { return kRenamingName; }

  std::optional<std::string> row_name(std::int64_t row) override {
    const OwnerColumns& c = owner_columns();
    std::vector<store::Value> values;
    if (!store_engine().connect(store::DatabaseName::shared()).fetch_row(*c.table, row, values)) return std::nullopt;
    const auto* name = std::get_if<std::string>(&values.at(static_cast<std::size_t>(c.name)));
    return name != nullptr ? *name : std::string();
  }

  void set_row_name(std::int64_t row, const std::string& name) override {
    const OwnerColumns& c = owner_columns();
    std::vector<store::Value> values(c.table->columns.size());
    std::vector<bool> set(c.table->columns.size(), false);
    values[static_cast<std::size_t>(c.name)] = store::text_value(name);
    set[static_cast<std::size_t>(c.name)] = true;
    store_engine().connect(store::DatabaseName::shared()).update_row(*c.table, row, values, set, nullptr);
  }

  int patience_ms() override { return lock_patience_ms(); }

  void report(store::RenameReport about, const std::string& line) override {
    if (about == store::RenameReport::kSettingsLock)
      write_error_log("Settings", "Lock Error:", line.c_str());
    else
      write_error_log("User", "Rename Error:", line.c_str());
  }
};

FrameRenameHost& host() {
  static FrameRenameHost frame_host;
  return frame_host;
}

// The library site's engine; null while it has none (no data folder, or an
// engine the library cannot make: logged).
store::Engine* site_engine() { return site_owners() != nullptr ? &store_engine() : nullptr; }

}  // namespace

void set_rename_kill_point_for_testing(int point) { store::set_kept_rename_kill_point_for_testing(point); }

bool rename_owner(const store::RenameOfRow& row) {
  store::Engine* engine = site_engine();
  if (engine == nullptr) {
    write_error_log("User", "Rename Error:", "another rename did not end in time");
    return false;
  }
  return engine->rename_owner(row, host());
}

store::RenameRecovery finish_owner_rename(RenameLockWait wait) {
  store::Engine* engine = site_engine();
  if (engine == nullptr) return store::RenameRecovery::kNone;
  return engine->finish_interrupted_rename(host(), wait == RenameLockWait::kBounded ? lock_patience_ms() : 0);
}

bool recover_owner_rename(RenameLockWait wait) { return finish_owner_rename(wait) != store::RenameRecovery::kFailed; }

bool recover_owner_rename_at_open(store::Connection& shared) {
  // What the SharedDatabase held when no rename was last found unfinished.
  struct Clean {
    const store::Connection* connection = nullptr;
    uint64_t generation = 0;
    store::Connection::StateToken token;
  };
  static Clean clean;
  // Read before the record is looked for: a rename that begins after the
  // look writes its record first and then renames its row, which changes the
  // token.
  store::Connection::StateToken now = shared.state_token();
  if (clean.connection == &shared && clean.generation == store_generation() && now.same_as(clean.token)) return true;
  store::RenameRecovery found = finish_owner_rename(RenameLockWait::kTryOnce);
  bool recovered = found != store::RenameRecovery::kFailed;
  if (recovered && now.known && found != store::RenameRecovery::kSkipped)
    clean = Clean{&shared, store_generation(), now};
  else
    clean = Clean{};
  return recovered;
}

}  // namespace ziriz
