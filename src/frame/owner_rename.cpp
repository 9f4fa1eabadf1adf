#include "frame/owner_rename.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/store_engine.h"
#include "store/schema.h"
#include "store/store_error.h"

namespace ziriz {

namespace {

bool g_rename_lock_held_here = false;  // this process holds the rename lock
int g_kill_point = 0;

void checkpoint(int point) {
  if (g_kill_point == point) ::raise(SIGKILL);
}

void log_rename(const std::string& message) { write_error_log("User", "Rename Error:", message.c_str()); }

// What the site keeps of its owners; throws StoreError without a site.
store::OwnerStore& owners() { return store_engine().owners(); }

// The line that says where a symbolic link stopped the last step of the
// owner store, when one did; true then.
bool log_link(store::OwnerStore& site) { return log_owner_failure(site, "User", "Rename Error:"); }

std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : hex.substr(i, 2)) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + d;
    }
    out += static_cast<char>(value);
  }
  return out;
}

}  // namespace

// Everything a rename touches, from its intent.
struct OwnerRename::Names {
  std::string old_name, new_name;  // as the row carries them
  bool board = false;
  int64_t row = 0;

  std::string owner(const std::string& name) const { return owner_of_row(name, board); }
  std::string old_owner() const { return owner(old_name); }
  std::string new_owner() const { return owner(new_name); }
  // False for a name that never had data of its own.
  bool old_valid() const { return is_valid_owner_name(old_owner()); }
  bool new_valid() const { return is_valid_owner_name(new_owner()); }

  std::string record() const {
    return "old=" + to_hex(old_name) + "\nnew=" + to_hex(new_name) + "\nboard=" + (board ? "1" : "0") +
           "\nrow=" + std::to_string(row) + "\n";
  }
  static std::optional<Names> parse(std::string_view text) {
    Names n;
    bool have_old = false, have_new = false, have_row = false;
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "old") {
        auto v = from_hex(value);
        if (!v) return std::nullopt;
        n.old_name = *v;
        have_old = true;
      } else if (key == "new") {
        auto v = from_hex(value);
        if (!v) return std::nullopt;
        n.new_name = *v;
        have_new = true;
      } else if (key == "board") {
        n.board = value == "1";
      } else if (key == "row") {
        n.row = std::atoll(std::string(value).c_str());
        have_row = n.row > 0;
      }
    }
    if (!have_old || !have_new || !have_row || n.old_name.empty() || n.new_name.empty()) return std::nullopt;
    return n;
  }
};

namespace {

using Names = OwnerRename::Names;

// Rolls the files back: every copy in the new folder goes, and the folder when
// this left it empty. A file in the new folder is a copy when the old folder
// still has the original.
void remove_copies(const Names& n) {
  if (!n.old_valid() || !n.new_valid()) return;
  store::Engine& engine = store_engine();
  engine.clean_personal(n.new_owner());
  if (engine.exists(store::DatabaseName::personal(n.old_owner()))) engine.remove(store::DatabaseName::personal(n.new_owner()));
  if (owners().has_settings(n.old_owner())) owners().remove_settings(n.new_owner());
  owners().tidy_owner(n.new_owner());
}

// Finishes the files: the originals go once their copies are in the new folder.
// True when nothing of the owner is left in the old folder.
bool remove_originals(const Names& n, std::unique_ptr<SettingsLock>& settings) {
  if (!n.old_valid() || !n.new_valid()) return true;
  store::Engine& engine = store_engine();
  checkpoint(5);
  bool db_left = engine.exists(store::DatabaseName::personal(n.old_owner()));
  if (db_left && engine.exists(store::DatabaseName::personal(n.new_owner()))) {
    engine.remove(store::DatabaseName::personal(n.old_owner()));
    db_left = engine.exists(store::DatabaseName::personal(n.old_owner()));
  }
  checkpoint(6);
  bool ini_left = owners().has_settings(n.old_owner());
  if (ini_left && owners().has_settings(n.new_owner())) ini_left = !owners().remove_settings(n.old_owner());
  settings.reset();
  checkpoint(7);
  engine.clean_personal(n.old_owner());
  owners().tidy_owner(n.old_owner());  // its place goes only when nothing else is left in it
  checkpoint(8);
  return !db_left && !ini_left;
}

bool remove_intent() { return owners().remove_rename_record(); }

// The name row `row` of the User table carries; nothing when the row is gone.
std::optional<std::string> row_name(int64_t row) {
  const OwnerColumns& c = owner_columns();
  std::vector<store::Value> values;
  if (!store_engine().connect(store::DatabaseName::shared()).fetch_row(*c.table, row, values)) return std::nullopt;
  const auto* name = std::get_if<std::string>(&values.at(static_cast<std::size_t>(c.name)));
  return name != nullptr ? *name : std::string();
}

void set_row_name(int64_t row, const std::string& name) {
  const OwnerColumns& c = owner_columns();
  std::vector<store::Value> values(c.table->columns.size());
  std::vector<bool> set(c.table->columns.size(), false);
  values[static_cast<std::size_t>(c.name)] = store::text_value(name);
  set[static_cast<std::size_t>(c.name)] = true;
  store_engine().connect(store::DatabaseName::shared()).update_row(*c.table, row, values, set, nullptr);
}

// Finishes or rolls back the rename the intent records; the caller holds the
// rename lock. True when the intent is gone afterwards.
bool recover_locked() {
  if (!owners().has_rename_record()) return true;
  std::optional<std::string> text = owners().read_rename_record();
  std::optional<Names> names = text ? Names::parse(*text) : std::nullopt;
  if (!names) {
    log_rename("an unreadable rename record was removed");
    return remove_intent();
  }
  const Names& n = *names;
  auto settings = std::make_unique<SettingsLock>();
  if (!settings->held()) {
    log_rename("settings files locked: the unfinished rename of " + n.old_name + " waits");
    return false;
  }
  try {
    std::optional<std::string> name = row_name(n.row);
    if (name && *name == n.new_name) {
      if (!remove_originals(n, settings)) {
        log_rename("the old data of " + n.old_name + " cannot be removed");
        return false;
      }
      log_rename("the unfinished rename of " + n.old_name + " to " + n.new_name + " was finished");
    } else {
      remove_copies(n);
      if (name && *name == kRenamingName) set_row_name(n.row, n.old_name);
      log_rename("the unfinished rename of " + n.old_name + " to " + n.new_name + " was rolled back");
    }
  } catch (const store::StoreError& error) {
    log_store_error("User", "Rename Error:", error);
    return false;
  }
  return remove_intent();
}

}  // namespace

void set_rename_kill_point_for_testing(int point) { g_kill_point = point; }

OwnerRenameLock::OwnerRenameLock(int patience_ms) {
  // Never held without a site to keep the lock.
  if (store::OwnerStore* site = site_owners()) lock_ = site->lock_renames(patience_ms);
  if (held()) g_rename_lock_held_here = true;
}

OwnerRenameLock::~OwnerRenameLock() {
  if (held()) g_rename_lock_held_here = false;
}


OwnerRename::OwnerRename() {
  if (!lock_.held()) {
    // A link in place of the lock file holds nothing: that is said instead.
    store::OwnerStore* site = site_owners();
    if (site == nullptr || !log_link(*site)) log_rename("another rename did not end in time");
    return;
  }
  held_ = recover_locked();
}

OwnerRename::~OwnerRename() = default;

bool OwnerRename::begin(std::string_view old_name, std::string_view new_name, bool board, int64_t row) {
  names_ = std::make_unique<Names>(Names{std::string(old_name), std::string(new_name), board, row});
  if (!owners().write_rename_record(names_->record())) {
    log_link(owners());
    log_rename("cannot record the rename of " + names_->old_name);
    return false;
  }
  begun_ = true;
  checkpoint(1);
  return true;
}

bool OwnerRename::copy_data() {
  const Names& n = *names_;
  if (!n.old_valid()) return true;  // such a name never had data of its own
  if (!n.new_valid() || !owners().prepare_owner(n.new_owner())) {
    if (n.new_valid()) log_link(owners());
    log_rename("cannot create the folder of " + n.new_name);
    return false;
  }
  checkpoint(2);
  store::Engine& engine = store_engine();
  try {
    if (engine.exists(store::DatabaseName::personal(n.old_owner()))) engine.copy_personal(n.old_owner(), n.new_owner());
  } catch (const store::StoreError& error) {
    log_store_error("User", "Rename Error:", error);
    remove_copies(n);
    return false;
  }
  checkpoint(3);
  settings_ = std::make_unique<SettingsLock>();
  bool copied = settings_->held() && owners().copy_settings(n.old_owner(), n.new_owner());
  if (!copied) {
    settings_.reset();
    log_link(owners());
    log_rename("cannot copy the settings of " + n.old_name);
    remove_copies(n);
    return false;
  }
  checkpoint(4);
  return true;
}

void OwnerRename::finish() {
  if (!begun_) return;
  if (remove_originals(*names_, settings_))
    remove_intent();
  else
    log_rename("the old data of " + names_->old_name + " cannot be removed");  // the next recovery tries again
  begun_ = false;
}

void OwnerRename::abandon(bool restored) {
  settings_.reset();
  if (!begun_) return;
  remove_copies(*names_);
  if (restored) remove_intent();
  begun_ = false;
}

bool recover_owner_rename(RenameLockWait wait) {
  if (g_rename_lock_held_here) return true;
  store::OwnerStore* site = site_owners();
  if (site == nullptr || !site->has_rename_record()) return true;
  OwnerRenameLock lock(wait == RenameLockWait::kBounded ? lock_patience_ms() : 0);
  if (!lock.held()) return false;
  return recover_locked();
}

bool recover_owner_rename_at_open(store::Connection& shared) {
  // What the SharedDatabase held when no rename was last found unfinished.
  struct Clean {
    const store::Connection* connection = nullptr;
    uint64_t generation = 0;
    store::Connection::StateToken token;
  };
  static Clean clean;
  // Read before the intent is looked for: a rename that begins after the
  // look writes its intent first and then renames its row, which changes the
  // token.
  store::Connection::StateToken now = shared.state_token();
  if (clean.connection == &shared && clean.generation == store_generation() && now.same_as(clean.token)) return true;
  bool recovered = recover_owner_rename(RenameLockWait::kTryOnce);
  if (recovered && now.known && !g_rename_lock_held_here)
    clean = Clean{&shared, store_generation(), now};
  else
    clean = Clean{};
  return recovered;
}

}  // namespace ziriz
