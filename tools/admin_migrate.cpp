// ziriz-admin migrate SRC DEST: a site copied to another record store engine.
//
// Every database with every row under its ID and each table's numbering (so
// that the copy never gives an ID the site gave before, the Version rows'
// deletion counters with them), every owner's settings text, and ziriz.conf's
// keys other than the engine's. The copy is checked before it is given out:
// the row count and a digest of every table's rows in ID order on both sides,
// each owner's settings byte for byte, then `check` on DEST.
//
// SRC is held by its maintenance lock (ruRuvi.lock on a site that keeps
// files, the office's maintenance lock on a server site) and each of its
// databases by a unit while it is read, so no request writes it meanwhile;
// SRC is only read. DEST is never seen half made: a new site that keeps files
// is built beside DEST and renamed into place; a provisioned server site
// receives everything in one transaction, under its maintenance lock. A run
// stopped at any point leaves DEST as it was; running it again completes.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "admin_commands.h"
#include "command_line.h"
#include "frame/data_location.h"
#include "frame/owner_data.h"
#include "frame/owner_identity.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "progress_bar.h"
#include "server_backup.h"
#include "site_check.h"
#include "site_copy.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;
using store::Connection;
using store::DatabaseName;
using store::TableDef;
using store::Value;

constexpr std::size_t kBatch = 256;

// What a table of a database holds, as the check of a copy compares it.
struct TableSum {
  std::uint64_t rows = 0;
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a over the rows in ID order
  int64_t last_id = 0;                             // the table's numbering
  bool operator==(const TableSum&) const = default;
};
using DatabaseSum = std::map<std::string, TableSum>;  // by table name

void mix(std::uint64_t& h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
}

void mix_row(TableSum& sum, int64_t id, const std::vector<Value>& row) {
  ++sum.rows;
  mix(sum.digest, &id, sizeof id);
  for (const Value& v : row) {
    // Each value tagged with its kind and a text with its length, so that
    // no two different rows mix alike by their bytes alone.
    unsigned char tag = static_cast<unsigned char>(v.index());
    mix(sum.digest, &tag, 1);
    if (const auto* n = std::get_if<int64_t>(&v)) mix(sum.digest, n, sizeof *n);
    if (const auto* s = std::get_if<std::string>(&v)) {
      std::uint64_t size = s->size();
      mix(sum.digest, &size, sizeof size);
      mix(sum.digest, s->data(), s->size());
    }
  }
}

// Every row of `t` in `db`, in ID order, to `each`.
template <typename F>
void each_row(Connection& db, const TableDef& t, F&& each) {
  std::vector<int64_t> ids = db.select_ids(store::Query{&t, {}, {}}, nullptr);
  std::sort(ids.begin(), ids.end());
  std::vector<std::vector<Value>> rows;
  std::vector<bool> found;
  for (std::size_t at = 0; at < ids.size(); at += kBatch) {
    std::vector<int64_t> batch(ids.begin() + static_cast<std::ptrdiff_t>(at),
                               ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kBatch)));
    rows.clear();
    found.clear();
    db.fetch_rows(t, batch, rows, found);
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (found[i]) each(batch[i], rows[i]);
  }
}

DatabaseSum sum_database(Connection& db, store::DatabaseKind kind) {
  DatabaseSum sums;
  for (const TableDef& t : store::catalogue()) {
    if (t.database != kind) continue;
    TableSum& sum = sums[t.name];
    each_row(db, t, [&](int64_t id, const std::vector<Value>& row) { mix_row(sum, id, row); });
    sum.last_id = db.last_given_id(t);
  }
  return sums;
}

// Told of every row copied.
using RowProgress = std::function<void()>;

// Replaces every row of `to` (a database of the same kind) with the rows of
// `from`, IDs and numbering kept; what `from` held.
DatabaseSum copy_database(Connection& from, Connection& to, store::DatabaseKind kind, const RowProgress& progress) {
  DatabaseSum sums;
  for (const TableDef& t : store::catalogue()) {
    if (t.database != kind) continue;
    for (int64_t id : to.select_ids(store::Query{&t, {}, {}}, nullptr)) to.delete_row(t, id);
    TableSum& sum = sums[t.name];
    std::vector<int64_t> ids;
    std::vector<std::vector<Value>> rows;
    auto flush = [&] {
      to.insert_rows_with_ids(t, ids, rows);
      ids.clear();
      rows.clear();
    };
    each_row(from, t, [&](int64_t id, std::vector<Value>& row) {
      mix_row(sum, id, row);
      ids.push_back(id);
      rows.push_back(std::move(row));
      if (ids.size() == 4 * kBatch) flush();
      progress();
    });
    flush();
    sum.last_id = from.last_given_id(t);
    to.keep_ids_above(t, sum.last_id);
  }
  return sums;
}

std::string describe(const std::exception& error) {
  if (const auto* e = dynamic_cast<const store::StoreError*>(&error)) return e->description();
  return error.what();
}

// A migration that stopped; what() says why, in UTF-8.
class MigrateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The owners whose data a site has: those with a PersonalDatabase, those
// with a folder, and every user and board of the User table (an owner may
// have settings without a database).
std::vector<std::string> owners_of(const SiteFiles& site, store::Engine& engine) {
  std::vector<std::string> owners = engine.personal_owners();
  for (const OwnerFolder& folder : site.owner_folders()) owners.push_back(folder.owner);
  const TableDef& users = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
  const int name = users.column_index(u8"ユーザー名"), type = users.column_index(u8"タイプ");
  each_row(engine.connect(DatabaseName::shared()), users, [&](int64_t, const std::vector<Value>& row) {
    const auto* n = std::get_if<std::string>(&row[static_cast<std::size_t>(name)]);
    const auto* t = std::get_if<std::string>(&row[static_cast<std::size_t>(type)]);
    if (n == nullptr || n->empty() || *n == kRenamingName) return;
    std::string owner = owner_of_row(*n, t != nullptr && *t == kBoardType);
    if (is_valid_owner_name(owner)) owners.push_back(owner);
  });
  // One entry per owner, by the owner's identity, as first named.
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (const std::string& owner : owners)
    if (seen.insert(owner_key(owner)).second) unique.push_back(owner);
  return unique;
}

// True when the server site's office holds more than `init` puts there: an
// owner, settings, or a row of the SharedDatabase beyond its System and
// Version rows.
bool holds_office(store::Engine& engine) {
  if (!engine.personal_owners().empty()) return true;
  Connection& shared = engine.connect(DatabaseName::shared());
  for (const TableDef& t : store::catalogue()) {
    if (t.database != store::DatabaseKind::kShared) continue;
    std::string name = t.name;
    if (name == "Version" || name == "System") continue;
    if (!shared.select_ids(store::Query{&t, {}, {}}, nullptr).empty()) return true;
  }
  return false;
}

struct Migration {
  Migration(store::Engine& from, store::Engine& to) : from(from), to(to) {}
  store::Engine& from;
  store::Engine& to;
  std::vector<std::string> owners;
  bool progress = false;
  // DEST's connections stay open (a server DEST's one transaction is on one).
  bool keep_open = false;
  // What SRC held, by database, as copied.
  std::vector<std::pair<DatabaseName, DatabaseSum>> sums;
  std::map<std::string, std::string> settings;  // by owner

  std::vector<DatabaseName> databases() const {
    std::vector<DatabaseName> names{DatabaseName::shared(), DatabaseName::personal_template()};
    for (const std::string& owner : owners)
      if (from.exists(DatabaseName::personal(owner))) names.push_back(DatabaseName::personal(owner));
    return names;
  }

  // Copies every database and settings text into `to`; the databases that
  // exist there already (a provisioned office's) are emptied first.
  void copy() {
    std::vector<DatabaseName> names = databases();
    ProgressBar bar(names.size() * 1000, progress);
    std::uint64_t done = 0;
    for (const DatabaseName& name : names) {
      std::uint64_t in_database = 0;
      auto tick = [&] {
        if (++in_database % 64 == 0) bar.show(done * 1000 + std::min<std::uint64_t>(999, in_database / 64));
      };
      DatabaseSum sum;
      {
        Connection& source = from.connect(name);
        // The source's unit keeps its writers out while it is read (and
        // ends before its connection is closed).
        Connection::Unit reading(source);
        if (to.exists(name)) {
          Connection& target = to.connect(name);
          Connection::Unit unit(target);
          sum = copy_database(source, target, name.kind(), tick);
          unit.commit();
        } else {
          if (name.role == DatabaseName::Role::kPersonal && !to.owners().prepare_owner(name.owner))
            throw MigrateError("cannot make the place of " + shown_owner(name.owner) + "'s data");
          to.create(name, [&](Connection& target) {
            Connection::Unit unit(target);  // one commit, not one per row
            sum = copy_database(source, target, name.kind(), tick);
            unit.commit();
          });
        }
        reading.commit();
      }
      sums.emplace_back(name, std::move(sum));
      from.close(name);
      if (!keep_open) to.close(name);
      bar.show(++done * 1000);
    }
    for (const std::string& owner : owners) {
      bool unreadable = false;
      std::optional<std::string> text = from.owners().read_settings(owner, &unreadable);
      if (unreadable) throw MigrateError("cannot read the settings of " + shown_owner(owner));
      if (!text) continue;
      to.owners().prepare_settings(owner);
      if (!to.owners().write_settings(owner, *text))
        throw MigrateError("cannot write the settings of " + shown_owner(owner) + " " + to.owners().failure());
      settings[owner] = *text;
    }
  }

  // What SRC holds, as copy() records it, without copying (for a DEST that
  // may hold its copy already).
  void sum_source() {
    for (const DatabaseName& name : databases()) {
      {
        Connection& source = from.connect(name);
        Connection::Unit reading(source);
        sums.emplace_back(name, sum_database(source, name.kind()));
        reading.commit();
      }
      from.close(name);
    }
    for (const std::string& owner : owners) {
      bool unreadable = false;
      std::optional<std::string> text = from.owners().read_settings(owner, &unreadable);
      if (unreadable) throw MigrateError("cannot read the settings of " + shown_owner(owner));
      if (text) settings[owner] = *text;
    }
  }

  // What differs between SRC as copied and `copy` (another engine of DEST,
  // or `to` itself); empty when nothing does.
  std::vector<std::string> compare(store::Engine& copy) {
    std::vector<std::string> findings;
    for (const auto& [name, expected] : sums) {
      std::string who = name.role == DatabaseName::Role::kShared     ? std::string("the SharedDatabase")
                        : name.role == DatabaseName::Role::kTemplate ? std::string("the template")
                                                                     : "the database of " + shown_owner(name.owner);
      if (!copy.exists(name)) {
        findings.push_back(who + " is missing");
        continue;
      }
      DatabaseSum found = sum_database(copy.connect(name), name.kind());
      if (!keep_open) copy.close(name);
      for (const auto& [table, sum] : expected) {
        const TableSum& got = found[table];
        if (got.rows != sum.rows)
          findings.push_back(who + ", table " + table + ": " + std::to_string(got.rows) + " rows instead of " +
                             std::to_string(sum.rows));
        else if (got.digest != sum.digest)
          findings.push_back(who + ", table " + table + ": the rows differ");
        if (got.last_id < sum.last_id)
          findings.push_back(who + ", table " + table + ": numbers rows from " + std::to_string(got.last_id) +
                             " instead of " + std::to_string(sum.last_id));
      }
    }
    for (const auto& [owner, text] : settings)
      if (copy.owners().read_settings(owner) != text)
        findings.push_back("the settings of " + shown_owner(owner) + " differ");
    return findings;
  }
};

void fail_with(const std::vector<std::string>& findings) {
  std::string text = "the copy differs from the site:";
  for (const std::string& f : findings) text += "\n  " + f;
  throw MigrateError(text);
}

// The check of the copy in `dest_dir` and the closing lines.
int finish(const CommandSpec& spec, const SiteFiles& src, const std::string& dest_dir, const Migration& migration) {
  SiteFiles copied(dest_dir);
  SiteReport report = check_site(copied);
  print_report(copied, report);
  std::uint64_t rows = 0;
  for (const auto& database : migration.sums)
    for (const auto& table : database.second) rows += table.second.rows;
  std::printf("migrated %s into %s: %zu databases, %llu rows, %zu settings texts\n", src.dir().c_str(),
              copied.dir().c_str(), migration.sums.size(), static_cast<unsigned long long>(rows),
              migration.settings.size());
  if (!report.sound()) print_error(spec, "migrated, but the check of " + copied.dir() + " found problems (above)");
  return report.sound() ? 0 : 1;
}

int run_migrate(int argc, char** argv) {
  bool no_progress = false;
  CommandSpec spec{kMigrateCommand.name, kMigrateCommand.operands, kMigrateCommand.summary,
                   {{"no-progress", 0, "draw no progress bar, also on a terminal", &no_progress}}, 2, 2};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles src(line.operands[0]);
  std::string dest_dir = line.operands[1];
  while (dest_dir.size() > 1 && dest_dir.back() == '/') dest_dir.pop_back();
  SiteFiles dest(dest_dir);
  if (!src.has_shared_database()) {
    print_error(spec, src.holds_no_site());
    return 1;
  }
  std::error_code ec;
  if (fs::weakly_canonical(src.dir(), ec) == fs::weakly_canonical(dest.dir(), ec)) {
    print_error(spec, "SRC and DEST are the same folder");
    return 1;
  }
  const platform::SiteFolder src_folder(src.dir());
  std::optional<std::string> src_conf = src_folder.read_file(src.dir() + "ziriz.conf");
  const bool to_server = !dest.description().store().empty();

  // SRC's maintenance lock: the lock file beside the library, and the
  // engine's own on a server site.
  std::unique_ptr<store::Engine> from = src.engine();
  if (!from) {
    print_error(spec, src.holds_no_site());
    return 1;
  }
  const std::string src_lock = src.dir() + "ruRuvi.lock";
  if (platform::is_locked_by_other(src_folder, src_lock)) {
    print_error(spec, "another maintenance program holds " + src_lock + "; nothing was copied");
    return 1;
  }
  platform::FileLock src_file_lock(src_folder, src_lock, lock_patience_ms());
  std::unique_ptr<store::SiteLock> src_hold = from->owners().lock_maintenance(lock_patience_ms());
  if (!src_file_lock.held() || (src_hold && !src_hold->held())) {
    print_error(spec, "cannot take the maintenance lock of " + src.dir() +
                          " (another maintenance, or requests writing); nothing was copied");
    return 1;
  }
  std::unique_ptr<store::SiteLock> no_renames = from->owners().lock_renames(lock_patience_ms());
  if (!no_renames->held()) {
    print_error(spec, "cannot take the rename lock of " + src.dir() + "; nothing was copied");
    return 1;
  }
  if (from->owners().has_rename_record()) {
    print_error(spec, "a rename of an owner is in progress in " + src.dir() + " (ziriz-admin check ends it); nothing was copied");
    return 1;
  }

  std::string staging;
  std::unique_ptr<store::Engine> to;
  std::unique_ptr<store::SiteLock> dest_hold;
  std::unique_ptr<store::Connection::Unit> whole;  // a server DEST's one transaction
  if (to_server) {
    to = dest.engine();
    if (!to) {
      print_error(spec, dest.holds_no_site());
      return 1;
    }
    dest_hold = to->owners().lock_maintenance(lock_patience_ms());
    if (!dest_hold || !dest_hold->held()) {
      print_error(spec, "cannot take the maintenance lock of " + dest.dir() + "; nothing was copied");
      return 1;
    }
    try {
      if (!to->exists(DatabaseName::shared())) {
        print_error(spec, dest.dir() + " holds no provisioned office: ziriz-admin init " + dest.dir() +
                              " --store postgresql --connection STRING makes one");
        return 1;
      }
      if (holds_office(*to)) {
        // A run that stopped after its commit left a complete copy: this
        // run completes it (the check); any other office stays as it is.
        Migration done(*from, *to);
        done.owners = owners_of(src, *from);
        done.sum_source();
        if (!done.compare(*to).empty()) {
          print_error(spec, dest.dir() + " holds an office: migrate copies into an empty one only");
          return 1;
        }
        from->close_all();
        to->close_all();
        return finish(spec, src, dest.dir(), done);
      }
    } catch (const store::StoreError& error) {
      print_error(spec, "cannot read the office of " + dest.dir() + ": " + error.description());
      return 1;
    }
  } else {
    if (dest.has_shared_database()) {
      // A complete copy of SRC, from a run that stopped at its check, is
      // completed by this run; any other site stays as it is.
      std::unique_ptr<store::Engine> there = dest.engine();
      Migration done(*from, *there);
      bool same = false;
      try {
        done.owners = owners_of(src, *from);
        done.sum_source();
        same = done.compare(*there).empty();
      } catch (const std::exception&) {
        same = false;
      }
      from->close_all();
      there->close_all();
      if (same) return finish(spec, src, dest.dir(), done);
      print_error(spec, dest_dir + " holds a site: migrate makes a new site in an empty folder");
      return 1;
    }
    if (dest.holds_anything() || (fs::exists(fs::symlink_status(dest_dir, ec)) &&
                                  !(fs::is_directory(fs::symlink_status(dest_dir, ec)) && fs::is_empty(dest_dir, ec)))) {
      print_error(spec, dest_dir + " is not an empty folder: migrate makes a new site there");
      return 1;
    }
    // Built beside DEST: what a run that stopped left there goes first.
    staging = dest_dir + ".migrating";
    if (!remove_tree(staging)) {
      print_error(spec, "cannot remove " + staging + ", left by a migration that stopped");
      return 1;
    }
    if (!platform::make_folder(staging)) {
      print_error(spec, "cannot create the folder " + staging);
      return 1;
    }
    const platform::SiteFolder staged(staging + "/");
    for (const char* sub : {"/data", "/data/USER", "/data/Board", "/Log"})
      if (!staged.make_folder(staging + sub)) {
        print_error(spec, "cannot create the folder " + staging + sub + remove_partial(staging));
        return 1;
      }
    to = SiteFiles(staging).engine();
  }

  Migration migration(*from, *to);
  migration.progress = !no_progress;
  migration.keep_open = to_server;
  std::string dest_conf_text = platform::read_file(dest.dir() + "ziriz.conf").value_or("");
  // ziriz.conf of the copy: DEST's own engine lines (none for a new file
  // site), then SRC's lines but its engine's.
  std::string src_engine, src_rest, dest_engine, dest_rest;
  split_description(src_conf.value_or(""), src_engine, src_rest);
  if (to_server) split_description(dest_conf_text, dest_engine, dest_rest);
  std::string conf = dest_engine + src_rest;
  try {
    migration.owners = owners_of(src, *from);
    if (to_server) {
      // DEST's other keys first: a run that stops later leaves an empty
      // office that a run again fills.
      if (!platform::replace_file(dest.dir() + "ziriz.conf", conf, 0600))
        throw MigrateError("cannot write " + dest.dir() + "ziriz.conf");
      whole = std::make_unique<store::Connection::Unit>(to->connect(DatabaseName::shared()));
    }
    migration.copy();
    std::vector<std::string> findings;
    if (to_server) {
      findings = migration.compare(*to);
      if (!findings.empty()) fail_with(findings);
      whole->commit();
      whole.reset();
      if (!dest_hold->held()) throw MigrateError("the maintenance lock of " + dest.dir() + " was lost");
    } else {
      if (!platform::replace_file(staging + "/ziriz.conf", conf, 0600))
        throw MigrateError("cannot write " + staging + "/ziriz.conf");
      to->close_all();
      std::unique_ptr<store::Engine> copy = SiteFiles(staging).engine();
      findings = migration.compare(*copy);
      copy->close_all();
      if (!findings.empty()) fail_with(findings);
    }
  } catch (const std::exception& error) {
    whole.reset();
    to->close_all();
    from->close_all();
    std::string left = staging.empty() ? std::string() : remove_partial(staging);
    print_error(spec, describe(error) + "; " + dest.dir() + " was left as it was" + left);
    return 1;
  }
  from->close_all();
  to->close_all();

  if (!to_server) {
    if (fs::is_directory(fs::symlink_status(dest_dir, ec)) && !platform::remove_folder(dest_dir)) {
      print_error(spec, "cannot remove the empty folder " + dest_dir + remove_partial(staging));
      return 1;
    }
    fs::rename(staging, dest_dir, ec);
    if (ec) {
      print_error(spec, "cannot rename " + staging + " to " + dest_dir + ": " + ec.message() + remove_partial(staging));
      return 1;
    }
  }
  return finish(spec, src, dest_dir, migration);
}

}  // namespace

const CommandInfo kMigrateCommand = {
    "migrate", "SRC DEST",
    "copy the site in SRC to another record store engine: into an empty office provisioned by init --store "
    "postgresql, or into a new site in DEST that keeps its files; every row with its ID, checked",
    run_migrate};

}  // namespace ziriz::admin
