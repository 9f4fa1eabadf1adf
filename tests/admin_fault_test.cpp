// ziriz-admin's file steps under injected faults: each command is run with the
// nth creating open, write, sync, rename, link, mkdir or unlink under a path
// failing (tests/fault_preload.cpp, preloaded into the ziriz-admin process, so
// SQLite's calls fail too), for n = 1, 2, ... until a run no longer meets the
// fault, and what users rely on is checked after every run: a backup is
// complete or absent, a restored site is the old one or the backup, never a
// mix; an import adds each database's share whole or not at all; a failure
// exits nonzero with an error line.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "admin_run.h"
#include "frame/data_location.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "store/schema.h"
#include "store/sqlite/engine.h"
#include "ziriz.h"

namespace ziriz {
namespace {

namespace fs = std::filesystem;
using testing::AdminRun;
using testing::query;
using testing::run_command;
using testing::TempFolder;

// The most fault points of one sweep: the first and last third of them each
// and a spread of the rest when a command makes more matching calls (the
// page writes of a database copy are many and alike).
constexpr long kMaxPoints = 36;

struct Fault {
  std::string call;   // open, write, fsync, rename, link, mkdir, unlink
  long nth = 0;
  std::string error;  // ENOSPC, EIO
  bool always = false;
  std::string part;   // of the path
};

struct FaultedRun {
  AdminRun run;
  long seen = 0;  // matching calls the process made
};

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

// Runs `ziriz-admin <args>` with the shim preloaded and `fault` armed.
FaultedRun run_faulted(const std::string& args, const Fault& fault) {
  TempFolder capture;
  std::string out = capture.path() + "out", err = capture.path() + "err", count = capture.path() + "count";
  std::string spec = fault.call + " " + std::to_string(fault.nth) + " " + fault.error + " " +
                     (fault.always ? "always" : "once") + " " + fault.part;
  // An AddressSanitizer build wants its runtime first among the preloads;
  // the shim, loaded before it, only passes calls on.
  std::string line = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD=" +
                     in_quotes(ZIRIZ_FAULT_PRELOAD) + " ZIRIZ_FAULT=" + in_quotes(spec) + " ZIRIZ_FAULT_COUNT=" +
                     in_quotes(count) + " " + ZIRIZ_ADMIN + " " + args + " >" + out + " 2>" + err;
  FaultedRun r;
  r.run.status = run_command(line);
  r.run.out = platform::read_file(out).value_or("");
  r.run.err = platform::read_file(err).value_or("");
  std::string seen = platform::read_file(count).value_or("");
  r.seen = seen.empty() ? 0 : std::stol(seen);
  return r;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool ends_with(const std::string& text, const char* end) {
  std::size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// What a database holds: each table's name, row count and largest row id.
std::string database_digest(const std::string& file) {
  std::string tables = query(file, "SELECT group_concat(name, char(9)) FROM (SELECT name FROM sqlite_schema "
                                   "WHERE type = 'table' ORDER BY name)");
  if (tables == "?" || tables == "-" || tables.empty()) return "unreadable:" + tables;
  std::string sql = "SELECT ''";
  for (std::size_t at = 0; at <= tables.size();) {
    std::size_t end = tables.find('\t', at);
    if (end == std::string::npos) end = tables.size();
    std::string name = tables.substr(at, end - at);
    sql += " || '" + name + ":' || (SELECT count(*) || '/' || coalesce(max(rowid), 0) FROM \"" + name + "\") || ' '";
    at = end + 1;
  }
  return query(file, sql);
}

// The site in `dir` as users see it: every folder and file of data/ (each
// database by its digest, other files by their bytes) and ziriz.conf. The
// files SQLite keeps beside a database, and lock files, are left out.
std::map<std::string, std::string> site_state(const std::string& dir) {
  std::map<std::string, std::string> state;
  if (auto conf = platform::read_file(dir + "ziriz.conf")) state["ziriz.conf"] = *conf;
  std::error_code ec;
  if (!fs::is_directory(dir + "data", ec)) return state;
  for (auto it = fs::recursive_directory_iterator(dir + "data", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string path = it->path().string(), name = it->path().filename().string();
    if (ends_with(name, "-wal") || ends_with(name, "-shm") || ends_with(name, ".lock")) continue;
    std::string below = path.substr(dir.size());
    if (it->is_directory()) {
      state[below] = "folder";
    } else if (ends_with(name, ".d") || ends_with(name, ".u")) {
      state[below] = database_digest(path);
    } else {
      state[below] = platform::read_file(path).value_or("unreadable");
    }
  }
  return state;
}

std::string shown(const std::map<std::string, std::string>& state) {
  std::string text;
  for (const auto& [path, what] : state) text += path + " = " + what.substr(0, 300) + "\n";
  return text;
}

// What a command leaves behind when it stops half-way: partial copies,
// temporaries, databases under construction, anywhere below `dir`.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find(".partial-") != std::string::npos || name.starts_with(".tmp.") || ends_with(name, ".new") ||
        ends_with(name, "-journal"))
      found.push_back(it->path().string());
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Nothing half-made is left below `dir`, unless the failure names it or the
// half-made folder it is in (a removal that keeps failing cannot take it away).
void expect_no_leftovers(const std::string& dir, const FaultedRun& r) {
  for (const std::string& path : leftovers(dir)) {
    bool named = false;
    for (std::string at = path; at.size() > dir.size(); at = at.substr(0, at.rfind('/'))) {
      std::string name = at.substr(at.rfind('/') + 1);
      if (at != path && name.find(".partial-") == std::string::npos) continue;
      named = named || r.run.err.find(name) != std::string::npos;
    }
    EXPECT_TRUE(r.run.status != 0 && named) << "left behind: " << path;
  }
}

void expect_sound(const std::string& dir) {
  AdminRun check = testing::run_admin("check " + in_quotes(dir));
  EXPECT_EQ(check.status, 0) << dir << " is sound\n" << check.out;
}

// One sweep: a command, the call that fails and how.
struct Case {
  const char* call;
  const char* error;
  bool always;
  const char* where;  // which paths: "site", "out" (see each sweep)
};

std::string case_name(const Case& c) {
  return std::string(c.call) + "_" + c.error + (c.always ? "_always" : "_once") + "_in_" + c.where;
}

void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

using testing::at;

class AdminFault : public testing::Site {
 public:
  void SetUp() override {
    testing::Site::SetUp();
    fill_site();
  }

  // Users with PersonalDatabases and settings, a facility, a board with
  // posts, schedules (one reserving the facility), contacts and a memo.
  static void fill_site() {
    ASSERT_EQ(dbOpen("", "admin-fault"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    for (const char* owner : {"taro", "hanako", "jiro"}) ASSERT_EQ(dbUserAppend(owner, "", "", 0, 1), 1);
    dbUserClose();
    for (const char* owner : {"taro", "hanako"}) ASSERT_TRUE(ensure_personal_database(owner));
    ASSERT_NE(set_user_info("taro", "Color", "blue"), 0);
    ASSERT_EQ(dbRoomListOpen(), 1);
    ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
    dbRoomListClose();
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
    dbBoardGroupClose();
    ASSERT_EQ(dbBoardOpen("news", 0), 1);
    for (int n = 1; n <= 3; ++n) {
      auto rec = std::make_unique<DB_BOARD>();
      std::memset(rec.get(), 0, sizeof *rec);
      std::snprintf(rec->title, sizeof rec->title, "お知らせ %d", n);
      std::strcpy(rec->senderName, "総務");
      std::strcpy(rec->message, "本文\r\n");
      std::snprintf(rec->msgId, sizeof rec->msgId, "<%d.post@example.jp>", n);
      rec->date = at(2026, 12, 20, 9, n);
      ASSERT_EQ(dbBoardAppend(rec.get()), 1) << dbGetErrorMsg();
    }
    dbBoardClose();
    ASSERT_EQ(dbSchaduleOpen(nullptr, nullptr), 1);
    for (int n = 1; n <= 2; ++n) {
      auto s = std::make_unique<DB_SCHEDULE>();
      std::memset(s.get(), 0, sizeof *s);
      std::strcpy(s->owner, n == 1 ? "taro" : "hanako");
      std::snprintf(s->subject, sizeof s->subject, "会議 %d", n);
      if (n == 1) std::strcpy(s->facility, "会議室A");
      s->start = at(2026, 12, 22 + n, 10);
      s->end = at(2026, 12, 22 + n, 11);
      s->repetitionStart = s->repetitionEnd = DB_TM{-1, -1, -1, -1, -2, -1901, 0, 0, 0};
      int32_t reservation = 0;
      ASSERT_GT(dbSchaduleAppend(s.get(), &reservation), 0);
    }
    dbSchaduleClose();
    ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
    for (const char* surname : {"山田", "佐藤"}) {
      auto a = std::make_unique<DB_ADDRESS>();
      std::memset(a.get(), 0, sizeof *a);
      std::strcpy(a->owner, "taro");
      std::strcpy(a->surname, surname);
      std::strcpy(a->title, surname);
      ASSERT_EQ(dbAddressAppend(a.get()), 1);
    }
    dbAddressClose();
    ASSERT_EQ(dbMemoOpen("taro", 0), 1);
    auto memo = std::make_unique<DB_MEMO>();
    std::memset(memo.get(), 0, sizeof *memo);
    std::strcpy(memo->title, "覚え書き");
    ASSERT_EQ(dbMemoAppend(memo.get()), 1);
    dbMemoClose();
    dbClose();
  }

  // Runs the sweep of `c` over the paths containing `part`: before each
  // round `prepare` gives the arguments, after it `verify` checks the
  // outcome (`hit`: the run met the fault). A first round with the fault
  // out of reach counts the matching calls and must succeed; then the fault
  // is put at every one of them (at most kMaxPoints, spread over them).
  static void sweep(const Case& c, const std::string& part, const std::function<std::string()>& prepare,
                    const std::function<void(const FaultedRun&, bool hit)>& verify) {
    std::vector<long> points{std::numeric_limits<long>::max()};
    for (std::size_t k = 0; k < points.size(); ++k) {
      const long n = points[k];
      std::string args = prepare();
      if (::testing::Test::HasFatalFailure()) return;
      FaultedRun r = run_faulted(args, Fault{c.call, n, c.error, c.always, part});
      const bool hit = r.seen >= n;
      SCOPED_TRACE(case_name(c) + ", call " + (hit ? std::to_string(n) : std::string("none")) + " of " +
                   std::to_string(r.seen) + ": exit " + std::to_string(r.run.status) + "\n" + r.run.out + r.run.err);
      if (!hit) {
        EXPECT_EQ(r.run.status, 0) << "the run without a fault";
      } else if (r.run.status != 0) {
        EXPECT_NE(r.run.err.find("ziriz-admin "), std::string::npos) << "a failure says why";
      }
      verify(r, hit);
      if (::testing::Test::HasFailure()) return;
      if (k == 0) {
        ASSERT_GT(r.seen, 0) << case_name(c) << ": the command makes no such call";
        for (long i = 1; i <= r.seen; ++i)
          if (r.seen <= kMaxPoints || i <= kMaxPoints / 3 || i > r.seen - kMaxPoints / 3 ||
              i % (r.seen / (kMaxPoints / 3) + 1) == 0)
            points.push_back(i);
      }
    }
  }
};

// ---------------------------------------------------------------- backup

class AdminFaultBackup : public AdminFault, public ::testing::WithParamInterface<Case> {};

TEST_P(AdminFaultBackup, ABackupIsCompleteOrAbsentAndTheSiteStaysSound) {
  const Case& c = GetParam();
  TempFolder out;
  const std::string dest = out.path() + "backup";
  const auto before = site_state(site());
  const bool source_side = std::string(c.where) == "site";
  sweep(c, source_side ? site() : out.path(),
        [&] {
          testing::run_command("rm -rf " + in_quotes(dest) + " " + in_quotes(dest) + ".partial-*");
          return "backup --no-progress " + in_quotes(site()) + " " + in_quotes(dest);
        },
        [&](const FaultedRun& r, bool) {
          if (r.run.status == 0) {
            AdminRun check = testing::run_admin("check " + in_quotes(dest));
            EXPECT_EQ(check.status, 0) << "the backup passes the check\n" << check.out;
            EXPECT_EQ(shown(site_state(dest + "/")), shown(before)) << "the backup holds the whole site";
          } else {
            EXPECT_FALSE(exists(dest + "/data/ziriz.d")) << "no backup is left that looks complete";
          }
          expect_no_leftovers(out.path(), r);
          if (source_side) {
            EXPECT_EQ(shown(site_state(site())), shown(before)) << "the site is unchanged";
            expect_sound(site());
          }
        });
  EXPECT_EQ(shown(site_state(site())), shown(before)) << "the site is unchanged";
  expect_sound(site());
}

INSTANTIATE_TEST_SUITE_P(Sweeps, AdminFaultBackup,
                         ::testing::Values(Case{"mkdir", "ENOSPC", false, "out"}, Case{"open", "ENOSPC", false, "out"},
                                           Case{"open", "EIO", true, "out"}, Case{"write", "ENOSPC", false, "out"},
                                           Case{"write", "EIO", true, "out"}, Case{"fsync", "EIO", false, "out"},
                                           Case{"rename", "EIO", false, "out"}, Case{"unlink", "EIO", false, "out"},
                                           Case{"unlink", "EIO", true, "out"}, Case{"open", "EIO", false, "site"},
                                           Case{"write", "ENOSPC", false, "site"}),
                         [](const auto& info) { return case_name(info.param); });

// ---------------------------------------------------------------- restore

class AdminFaultRestore : public AdminFault, public ::testing::WithParamInterface<Case> {};

// "fresh": into a new folder; "force": --force over the site, which has
// changed since the backup.
TEST_P(AdminFaultRestore, TheSiteIsTheOldOneOrTheRestoredOneAndARetrySucceeds) {
  const Case& c = GetParam();
  const bool force = std::string(c.where) == "force";
  TempFolder out;
  const std::string backup = out.path() + "backup", pristine = out.path() + "pristine/";
  ASSERT_EQ(testing::run_admin("backup --no-progress " + in_quotes(site()) + " " + in_quotes(backup)).status, 0);
  const auto restored = site_state(backup + "/");
  ASSERT_EQ(dbOpen("", "admin-fault"), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("after the backup", 1), 1);
  dbClose();
  ASSERT_EQ(run_command("cp -a " + in_quotes(site()) + " " + in_quotes(pristine)), 0);
  const std::string dir = force ? site() : out.path() + "new/";
  const auto old = force ? site_state(site()) : std::map<std::string, std::string>{};
  ASSERT_NE(shown(old), shown(restored));
  const std::string args = std::string("restore --no-progress ") + (force ? "--force " : "") + in_quotes(backup) + " " +
                           in_quotes(dir);
  auto reset = [&] {
    run_command("rm -rf " + in_quotes(dir));
    if (force) run_command("cp -a " + in_quotes(pristine) + " " + in_quotes(dir));
  };
  sweep(c, dir,
        [&] {
          reset();
          return args;
        },
        [&](const FaultedRun& r, bool) {
          const std::string now = shown(site_state(dir));
          if (r.run.status == 0) {
            EXPECT_EQ(now, shown(restored)) << "the restored site is complete";
            EXPECT_TRUE(platform::is_folder(dir + "Log")) << "with its Log folder";
          } else {
            EXPECT_TRUE(now == shown(old) || now == shown(restored)) << "the old site or the restored one:\n" << now;
          }
          if (now == shown(restored)) {
            expect_sound(dir);
            if (force) EXPECT_EQ(site_state(dir + "data.replaced-1/").size(), 0u);
            if (force && r.run.status == 0) EXPECT_TRUE(platform::is_folder(dir + "data.replaced-1")) << "kept beside";
          }
          expect_no_leftovers(dir, r);
          if (r.run.status != 0 && now == shown(old)) {
            AdminRun retry = testing::run_admin(args);
            EXPECT_EQ(retry.status, 0) << "the retry\n" << retry.out << retry.err;
            EXPECT_EQ(shown(site_state(dir)), shown(restored)) << "the retry restores";
          }
        });
}

INSTANTIATE_TEST_SUITE_P(Sweeps, AdminFaultRestore,
                         ::testing::Values(Case{"mkdir", "ENOSPC", false, "fresh"}, Case{"open", "EIO", false, "fresh"},
                                           Case{"write", "ENOSPC", false, "fresh"}, Case{"fsync", "EIO", false, "fresh"},
                                           Case{"rename", "EIO", false, "fresh"}, Case{"rename", "EIO", true, "fresh"},
                                           Case{"unlink", "EIO", true, "fresh"}, Case{"mkdir", "ENOSPC", false, "force"},
                                           Case{"open", "EIO", true, "force"}, Case{"write", "ENOSPC", false, "force"},
                                           Case{"rename", "EIO", false, "force"}, Case{"rename", "EIO", true, "force"},
                                           Case{"unlink", "EIO", false, "force"}, Case{"unlink", "EIO", true, "force"}),
                         [](const auto& info) { return case_name(info.param); });

// ---------------------------------------------------------------- import

class AdminFaultImport : public AdminFault, public ::testing::WithParamInterface<Case> {};

// The site's own export (address entries, schedules, posts) imported into
// it again: each database gains all of its share or none of it.
TEST_P(AdminFaultImport, EachDatabaseGainsAllItsShareOrNothing) {
  const Case& c = GetParam();
  TempFolder out;
  const std::string exported = out.path() + "export", pristine = out.path() + "pristine/";
  ASSERT_EQ(testing::run_admin("export " + in_quotes(site()) + " " + in_quotes(exported)).status, 0);
  ASSERT_EQ(run_command("cp -a " + in_quotes(site()) + " " + in_quotes(pristine)), 0);
  const auto before = site_state(site());
  std::map<std::string, std::string> after;  // from the run without a fault
  sweep(c, site() + "data",
        [&] {
          run_command("rm -rf " + in_quotes(site()) + " && cp -a " + in_quotes(pristine) + " " + in_quotes(site()));
          return "import " + in_quotes(site()) + " " + in_quotes(exported);
        },
        [&](const FaultedRun& r, bool hit) {
          auto now = site_state(site());
          if (!hit) after = now;
          ASSERT_FALSE(after.empty());
          EXPECT_NE(after.at("data/ziriz.d"), before.at("data/ziriz.d"));
          EXPECT_NE(after.at("data/Board/news/ziriz.u"), before.at("data/Board/news/ziriz.u"));
          for (const auto& [path, what] : now) {
            if (path.starts_with("Log/") || ends_with(path, "user.ini")) continue;
            EXPECT_TRUE(what == before.at(path) || what == after.at(path)) << path << " is half imported:\n" << what;
          }
          if (r.run.status == 0) EXPECT_EQ(shown(now), shown(after)) << "everything imported";
          expect_no_leftovers(site(), r);
        });
}

INSTANTIATE_TEST_SUITE_P(Sweeps, AdminFaultImport,
                         ::testing::Values(Case{"write", "ENOSPC", false, "site"}, Case{"write", "EIO", true, "site"},
                                           Case{"fsync", "EIO", false, "site"}, Case{"open", "EIO", false, "site"}),
                         [](const auto& info) { return case_name(info.param); });

// ---------------------------------------------------------------- init

class AdminFaultInit : public ::testing::TestWithParam<Case> {};

// A fault leaves no site, or one that init run again completes.
TEST_P(AdminFaultInit, ARerunCompletesASoundSite) {
  const Case& c = GetParam();
  TempFolder out;
  const std::string dir = out.path() + "site/";
  AdminFault::sweep(c, out.path(),
                    [&] {
                      run_command("rm -rf " + in_quotes(dir));
                      return "init " + in_quotes(dir);
                    },
                    [&](const FaultedRun& r, bool) {
                      if (r.run.status != 0) {
                        AdminRun again = testing::run_admin("init " + in_quotes(dir));
                        EXPECT_EQ(again.status, 0) << again.err;
                      }
                      expect_sound(dir);
                      EXPECT_NE(platform::read_file(dir + "ziriz.conf").value_or("").find("PasswordScrambleKey="),
                                std::string::npos);
                      EXPECT_EQ(joined(leftovers(dir)), "");
                    });
}

INSTANTIATE_TEST_SUITE_P(Sweeps, AdminFaultInit,
                         ::testing::Values(Case{"mkdir", "ENOSPC", false, "out"}, Case{"open", "EIO", false, "out"},
                                           Case{"write", "ENOSPC", false, "out"}, Case{"fsync", "EIO", false, "out"},
                                           Case{"rename", "EIO", false, "out"}, Case{"link", "EIO", false, "out"}),
                         [](const auto& info) { return case_name(info.param); });

// ---------------------------------------------------------------- upgrade

class AdminFaultUpgrade : public AdminFault, public ::testing::WithParamInterface<Case> {};

// Every database is left at the schema it had or brought whole to the
// current one, with its rows; after a failure, the site is sound and a
// second run completes it.
TEST_P(AdminFaultUpgrade, EachDatabaseIsOldOrUpgradedAndARetryCompletes) {
  const Case& c = GetParam();
  const std::vector<std::string> files{"ziriz.d", "ziriz.u", "USER/taro/ziriz.u", "USER/hanako/ziriz.u",
                                       "Board/news/ziriz.u"};
  const std::string current = std::to_string(store::kSchemaVersion);
  std::map<std::string, std::string> rows;
  for (const std::string& f : files) rows[f] = database_digest(data() + f);
  sweep(c, site(),
        [&] {
          store::sqlite::close_all_files();
          // As a library of schema version 2 left them.
          sql(u8"DROP INDEX IF EXISTS \"idx_スケジュール_所有者_開始\"");
          sql(u8"DROP INDEX IF EXISTS \"idx_スケジュール_所有者_開始~fold\"");
          for (const std::string& f : files) {
            sql("UPDATE Version SET Version = 2", f);
            sql("PRAGMA user_version = 2", f);
          }
          return "upgrade " + in_quotes(site());
        },
        [&](const FaultedRun& r, bool) {
          for (const std::string& f : files) {
            const std::string version = sql("PRAGMA user_version", f);
            EXPECT_TRUE(version == "2" || version == current) << f << " at version " << version;
            if (r.run.status == 0) EXPECT_EQ(version, current) << f << ": upgrade answered success";
            EXPECT_EQ(sql("SELECT Version FROM Version", f), version) << f << ": half upgraded";
            EXPECT_EQ(database_digest(data() + f), rows[f]) << f << ": rows changed";
          }
          expect_sound(site());
          if (r.run.status != 0) {
            AdminRun again = testing::run_admin("upgrade " + in_quotes(site()));
            EXPECT_EQ(again.status, 0) << again.err;
            for (const std::string& f : files) EXPECT_EQ(sql("PRAGMA user_version", f), current) << f;
          }
          expect_no_leftovers(site(), r);
        });
}

INSTANTIATE_TEST_SUITE_P(Sweeps, AdminFaultUpgrade,
                         ::testing::Values(Case{"write", "ENOSPC", false, "site"}, Case{"write", "EIO", true, "site"},
                                           Case{"fsync", "EIO", false, "site"}, Case{"open", "EIO", false, "site"}),
                         [](const auto& info) { return case_name(info.param); });

// ---------------------------------------------------------------- export

class AdminFaultExport : public AdminFault, public ::testing::WithParamInterface<Case> {};

// An export is complete in OUT, or fails with an error line and leaves no OUT.
TEST_P(AdminFaultExport, AnExportIsCompleteOrAbsent) {
  const Case& c = GetParam();
  TempFolder out;
  const std::string dest = out.path() + "export";
  std::map<std::string, std::string> complete;
  ::setenv("SOURCE_DATE_EPOCH", "1766397600", 1);
  sweep(c, out.path(),
        [&] {
          run_command("rm -rf " + in_quotes(dest) + " " + in_quotes(dest) + ".partial-*");
          return "export " + in_quotes(site()) + " " + in_quotes(dest);
        },
        [&](const FaultedRun& r, bool hit) {
          std::map<std::string, std::string> files;
          std::error_code ec;
          for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
               it.increment(ec))
            files[it->path().string()] = platform::read_file(it->path().string()).value_or("folder");
          if (!hit) complete = files;
          if (r.run.status == 0) {
            EXPECT_EQ(files, complete);
          } else {
            EXPECT_FALSE(exists(dest)) << "no half export";
          }
          expect_no_leftovers(out.path(), r);
        });
  ::unsetenv("SOURCE_DATE_EPOCH");
}

INSTANTIATE_TEST_SUITE_P(Sweeps, AdminFaultExport,
                         ::testing::Values(Case{"mkdir", "ENOSPC", false, "out"}, Case{"open", "EIO", false, "out"},
                                           Case{"write", "ENOSPC", false, "out"}, Case{"rename", "EIO", false, "out"}),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace ziriz
