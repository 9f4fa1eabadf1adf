/*
 * Backs up and restores a site whose office lives in a PostgreSQL database, by running pg_dump,
 * pg_restore and psql as child processes. run_tool starts them, passes their messages to a
 * callback that can move the progress bar, and keeps one line to quote on failure. A backup is
 * built in a folder beside the target and renamed into place once whole. A restore checks the
 * dump, writes the new description under a temporary name, renames the schemas there aside, loads
 * the dump and then puts ziriz.conf in place; a failed load renames the schemas back.
 */
#include "server_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "frame/owner_data.h"
#include "frame/site_description.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "progress_bar.h"
#include "site_check.h"
#include "site_copy.h"
#include "store/schema.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServerEngine = "postgresql";
// The office's tables besides the catalogue's (registry, counters, settings,
// rename record, locks, the office row): the scale of a progress bar.
constexpr std::uint64_t kEngineTables = 6;
// The schemas of an office.
const char* const kSchemas[] = {"ziriz", "shared", "personal"};

// Runs `argv` (a program found on PATH), its standard error read line by
// line into `line` (the last lines kept in `tail` for a report); the exit
// status, -1 when it could not run.
int run_tool(const std::vector<std::string>& argv, const std::function<void(const std::string&)>& line,
             std::string& tail) {
  int err[2];
  // Both ends close on exec, so the tool keeps only the copy that dup2 puts on descriptor 2, which
  // does not carry the flag.
  if (pipe2(err, O_CLOEXEC) != 0) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    dup2(err[1], 2);
    ::umask(077);  // a dump holds every owner's data: for its owner only
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the exec failed. The message goes into the pipe, and its word "cannot"
    // makes the parent keep it in `tail`; the status is then 127, not -1.
    std::fprintf(stderr, "%s: cannot run: %s\n", args[0], std::strerror(errno));
    // _exit, so that output the parent had buffered in stdio is not written a second time by the
    // child.
    _exit(127);
  }
  // The parent must give up its own write end, or read would never see the end of the stream and
  // the loop below would not finish.
  close(err[1]);
  std::string pending;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // A read may end in the middle of a line: after "ab\ncd" the loop hands over "ab", and "cd"
    // waits in `pending` for the next read. Text after the last newline is not handed over.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string text = pending.substr(0, end);
      line(text);
      // The last lines, bounded, for the error line of a failure.
      if (text.find("error") != std::string::npos || text.find("fatal") != std::string::npos ||
          text.find("cannot") != std::string::npos) {
        // Each match replaces the one before, so `tail` ends as the last matching line, cut to 400
        // bytes, and is left as it was when none matches.
        tail = text.substr(0, 400);
      }
    }
  }
  close(err[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t table_count() { return store::catalogue().size() + kEngineTables; }

// Runs SQL without results on the office database (psql, one transaction);
// true when it succeeded. The SQL is the tool's own text.
bool run_sql(const std::string& connection, const std::string& sql, std::string& why) {
  // -X keeps the user's psqlrc out of it; ON_ERROR_STOP with --single-transaction makes a failing
  // statement undo the whole text and give a nonzero status.
  return run_tool({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "--single-transaction", "--dbname=" + connection,
                   "-c", sql},
                  [](const std::string&) {}, why) == 0;
}

// SQL renaming each schema of an office that exists from its name + `from`
// to its name + `to` (fixed names and a number only: the tool's own text).
std::string rename_schemas(const std::string& from, const std::string& to) {
  std::string list;
  for (const char* schema : kSchemas) list += std::string(list.empty() ? "" : ", ") + "'" + schema + "'";
  return "DO $$ DECLARE s text; BEGIN FOREACH s IN ARRAY ARRAY[" + list +
         "] LOOP IF EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = s || '" + from +
         "') THEN EXECUTE format('ALTER SCHEMA %I RENAME TO %I', s || '" + from + "', s || '" + to +
         "'); END IF; END LOOP; END $$;";
}

}  // namespace

// Appends to both strings without clearing them, so a caller that wants just these lines passes
// empty ones. Lines keep their order within each part.
void split_description(const std::string& text, std::string& engine, std::string& rest) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::string key = line.substr(0, line.find('='));
    // Without '=' the key is the whole line, so a bare word equal to a key would match; the test
    // for '=' sends it to the rest. Keys are compared exactly, leading spaces included.
    bool engine_line = line.find('=') != std::string::npos && (key == kStoreKey || key == kStoreConnectionKey);
    (engine_line ? engine : rest) += line + "\n";
  }
}

bool is_server_site(const SiteFiles& site) { return site.description().store() == kServerEngine; }

bool is_server_backup(const std::string& dir) {
  return platform::is_file((dir.empty() || dir.back() == '/' ? dir : dir + "/") + kOfficeDump);
}

int backup_server_site(const CommandSpec& spec, const SiteFiles& site, const std::string& dest, bool progress) {
  const std::string connection = site.description().store_connection();
  // Beside the target, so that the rename at the end stays in one parent folder and `dest` appears
  // only when it is whole.
  std::string partial = unused_name_beside(dest, "partial");
  if (!platform::make_folder(partial)) {
    print_error(spec, "cannot create the folder " + partial);
    return 1;
  }
  const std::string dump = partial + "/" + kOfficeDump;
  std::uint64_t tables = 0;
  std::string why;
  int status;
  {
    ProgressBar bar(table_count(), progress);
    // One snapshot of the whole office: pg_dump reads in one transaction.
    status = run_tool({"pg_dump", "--format=custom", "--verbose", "--no-owner", "--no-privileges", "--file=" + dump,
                       "--dbname=" + connection},
                      [&](const std::string& line) {
                        if (line.find("dumping contents of table") != std::string::npos) bar.show(++tables);
                      },
                      why);
    // table_count comes from this program's catalogue, not from the dump; a good end fills the bar
    // even when pg_dump named fewer tables.
    if (status == 0) bar.show(table_count());
  }
  const platform::SiteFolder site_folder(site.dir());
  std::optional<std::string> conf = site_folder.read_file(site.dir() + "ziriz.conf");
  if (status != 0 || !conf || !platform::replace_file(partial + "/ziriz.conf", *conf, 0600)) {
    std::string left = remove_partial(partial);
    std::string failed = status != 0                        ? "pg_dump failed" + (why.empty() ? std::string() : ": " + why)
                         : !conf && !site_folder.link_found().empty() ? "the symbolic link " + site.dir() + "ziriz.conf is not followed"
                                                                      : std::string("cannot copy ziriz.conf");
    print_error(spec, failed + "; no backup was made" + left);
    return 1;
  }
  std::error_code ec;
  fs::rename(partial, dest, ec);
  if (ec) {
    std::string left = remove_partial(partial);
    print_error(spec, "cannot rename " + partial + " to " + dest + ": " + ec.message() + "; no backup was made" + left);
    return 1;
  }
  std::printf("backed up the office database of %s (%llu tables, %.1f MiB) and ziriz.conf into %s\n",
              site.dir().c_str(), static_cast<unsigned long long>(tables),
              static_cast<double>(fs::file_size(dest + "/" + kOfficeDump, ec)) / (1024.0 * 1024.0), dest.c_str());
  return 0;
}

int restore_server_site(const CommandSpec& spec, const std::string& backup_dir, const std::string& dir, bool force,
                        bool progress) {
  const std::string backup = backup_dir.back() == '/' ? backup_dir : backup_dir + "/";
  const std::string dump = backup + kOfficeDump;
  // The dump is read whole before anything changes: an archive pg_restore
  // cannot list, or one without an office, is no backup of a site.
  std::string why;
  char list[] = "/tmp/ziriz-restore-list-XXXXXX";
  // mkstemp fills in the X's and creates the file. pg_restore has to write its list to a file
  // because run_tool sends standard output to /dev/null.
  int list_fd = mkstemp(list);
  if (list_fd < 0) {
    print_error(spec, "cannot make a temporary file; nothing was restored");
    return 1;
  }
  ::close(list_fd);
  int listed = run_tool({"pg_restore", "--list", std::string("--file=") + list, dump}, [](const std::string&) {}, why);
  std::string listing = platform::read_file(list).value_or("");
  ::unlink(list);
  // The table `office` of the schema `ziriz` must be in the list, so a readable dump of some other
  // database is refused here, before anything has changed.
  if (listed != 0 || listing.find("TABLE ziriz office") == std::string::npos) {
    print_error(spec, "the backup " + dump + (listed != 0 ? " cannot be read by pg_restore" : " holds no office") +
                          (why.empty() ? "" : ": " + why) + "; nothing was restored");
    return 1;
  }
  std::optional<std::string> backup_conf = platform::read_file(backup + "ziriz.conf");
  if (!backup_conf) {
    print_error(spec, "the backup in " + backup + " has no ziriz.conf; nothing was restored");
    return 1;
  }
  SiteFiles site(dir);
  if (!platform::make_folder(site.dir())) {
    print_error(spec, "cannot create the folder " + site.dir());
    return 1;
  }
  // Below the site folder nothing is followed or made through a link.
  const platform::SiteFolder site_folder(site.dir());
  for (const char* sub : {"Log", "data"})
    if (!site_folder.make_folder(site_folder.child_path(site.dir(), sub))) {
      std::string link = site_folder.link_found().empty() ? std::string()
                                                          : " (a symbolic link stands there and is not followed)";
      print_error(spec, "cannot create the folder " + site.dir() + sub + link + "; nothing was restored");
      return 1;
    }
  // The office database: DIR's own when its ziriz.conf names one, else the
  // backup's.
  std::string engine_lines, backup_rest, unused;
  split_description(*backup_conf, unused, backup_rest);
  if (site_folder.kind(site.dir() + "ziriz.conf") == platform::EntryKind::kLink) {
    print_error(spec, "the symbolic link " + site.dir() + "ziriz.conf is not followed; nothing was restored");
    return 1;
  }
  std::optional<std::string> site_conf = site_folder.read_file(site.dir() + "ziriz.conf");
  // Say the ziriz.conf of DIR names database A and the backup's names B: the engine lines come
  // from DIR, so the dump goes into A, while the other settings come from the backup.
  if (site_conf && read_site_description(site.dir()).store() == kServerEngine) {
    split_description(*site_conf, engine_lines, unused);
  } else if (site_conf && !force) {
    print_error(spec, site.dir() + " already holds a site of another engine; --force restores over it");
    return 1;
  } else {
    split_description(*backup_conf, engine_lines, unused);
  }
  const SiteDescription target = parse_site_description(engine_lines);
  const std::string connection = target.store_connection();
  if (connection.empty()) {
    print_error(spec, "neither " + site.dir() + "ziriz.conf nor the backup names an office database");
    return 1;
  }
  // The live ziriz.conf stays untouched until the data is in. From here on, each failure up to and
  // including that of pg_restore must remove this file before it returns.
  if (!platform::replace_file(site.dir() + "ziriz.conf.restoring", engine_lines + backup_rest, 0600)) {
    print_error(spec, "cannot write " + site.dir() + "ziriz.conf.restoring");
    return 1;
  }
  std::unique_ptr<store::Engine> engine =
      make_store_engine(site.dir() + "data/", parse_site_description(engine_lines));
  if (!engine) {
    platform::remove_file(site.dir() + "ziriz.conf.restoring");
    print_error(spec, "the PostgreSQL engine cannot be made for " + site.dir());
    return 1;
  }
  bool holds = false;
  try {
    holds = engine->exists(store::DatabaseName::shared());
  } catch (const store::StoreError& error) {
    platform::remove_file(site.dir() + "ziriz.conf.restoring");
    print_error(spec, std::string("cannot reach the office database: ") + error.description());
    return 1;
  }
  if (holds && !force) {
    platform::remove_file(site.dir() + "ziriz.conf.restoring");
    print_error(spec, "the office database of " + site.dir() +
                          " holds an office; --force restores over it and keeps it beside (schemas *_replaced_N)");
    return 1;
  }
  // Every host's requests stay away while the office is replaced.
  std::unique_ptr<store::SiteLock> maintenance;
  // Taken only where an office exists. Declared after `engine`, the lock is destroyed before it on
  // an early return, and when pg_restore fails, only after the renaming back was tried.
  if (holds) maintenance = engine->owners().lock_maintenance(lock_patience_ms());
  if (holds && (!maintenance || !maintenance->held())) {
    platform::remove_file(site.dir() + "ziriz.conf.restoring");
    print_error(spec, "cannot take the maintenance lock of the office database; nothing was restored");
    return 1;
  }
  engine->close_all();
  // What the database holds of an office is kept beside, under schema
  // names nothing uses (settings kept before an office was made, too).
  std::string aside = "_replaced_" + std::to_string(static_cast<long long>(::time(nullptr)));
  {
    // Runs even when no office was found: the schemas can exist without one, and the dump could
    // not create them again under the same names.
    if (!run_sql(connection, rename_schemas("", aside), why)) {
      platform::remove_file(site.dir() + "ziriz.conf.restoring");
      print_error(spec, "cannot set the office there aside" + (why.empty() ? "" : ": " + why) + "; nothing was restored");
      return 1;
    }
  }
  std::uint64_t tables = 0;
  int status;
  {
    ProgressBar bar(table_count(), progress);
    // One transaction that ends at the first error: a failed load leaves no schema behind, so the
    // plain names are free for the renaming back below.
    status = run_tool({"pg_restore", "--single-transaction", "--exit-on-error", "--no-owner", "--no-privileges",
                       "--verbose", "--dbname=" + connection, dump},
                      [&](const std::string& line) {
                        if (line.find("processing data for table") != std::string::npos) bar.show(++tables);
                      },
                      why);
    if (status == 0) bar.show(table_count());
  }
  if (status != 0) {
    std::string back;
    std::string ignored;
    // The reason for this failure goes to `ignored`, so that `why` still tells what stopped
    // pg_restore.
    if (!run_sql(connection, rename_schemas(aside, ""), ignored))
      back = "; what the database held is in the schemas *" + aside + ": rename them back by hand";
    platform::remove_file(site.dir() + "ziriz.conf.restoring");
    print_error(spec, "pg_restore failed" + (why.empty() ? std::string() : ": " + why) + "; nothing was restored" + back);
    return 1;
  }
  maintenance.reset();
  // rename replaces the old file in one step. If it fails, the office is already restored, so the
  // new description is left where it is and named to the user.
  if (::rename((site.dir() + "ziriz.conf.restoring").c_str(), (site.dir() + "ziriz.conf").c_str()) != 0) {
    print_error(spec, "restored the office database, but cannot put ziriz.conf in place: it is " + site.dir() +
                          "ziriz.conf.restoring");
    return 1;
  }
  if (holds)
    std::printf("kept the office that was there in the schemas ziriz%s, shared%s and personal%s\n", aside.c_str(),
                aside.c_str(), aside.c_str());
  SiteFiles restored(site.dir());
  SiteReport report = check_site(restored);
  print_report(restored, report);
  std::printf("restored %s from %s\n", restored.dir().c_str(), backup.c_str());
  if (!report.sound()) print_error(spec, "restored, but the check of " + restored.dir() + " found problems (above)");
  // The restored data stays even when the check finds problems; the exit status is then 1, so that
  // a script notices.
  return report.sound() ? 0 : 1;
}

}  // namespace ziriz::admin
