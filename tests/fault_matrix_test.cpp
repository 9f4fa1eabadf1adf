// Every exported write function under every kind of fault, at every point the
// call can meet it: the Nth open, read, write, sync, truncate, lock or
// allocation inside SQLite, or the Nth write, sync, rename, link or mkdir
// outside it, for N = 1, 2, 3 ... until the call runs through without meeting
// the fault. After each run the call either answered 1 and its change is in
// the store after a fresh open, or answered 0, left the store as it was and
// wrote an ErrorLog line; every database file passes its integrity check.
// The faults of syncs are also met by a call in a child process that ends
// without dbClose, so that the next open recovers the databases from their
// files: an answer of 0 must hold then too (a commit whose sync failed is
// never replayed).
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fault_files.h"
#include "fault_vfs.h"
#include "frame/store_engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "store/schema.h"
#include "store/sqlite/connection.h"
#include "ziriz.h"

namespace ziriz {
namespace {

namespace fault = testing::fault;
namespace fault_files = testing::fault_files;
namespace fs = std::filesystem;

// One kind of fault: where it is made and how the call fails.
struct Kind {
  const char* name;
  bool in_sqlite;  // the fault layer under SQLite, else the file calls outside it
  // op and error are read only when in_sqlite is true, call and errnum only when it is false; the
  // table leaves the unused pair at {}.
  fault::Op op;
  fault::Error error;
  fault_files::Call call;
  int errnum;
  bool repeat;  // every later call fails too (a disk that stays full)
  int cap;      // the largest N tried
  // The call runs in a process that then ends without dbClose, the last to
  // have the site open: the next open recovers each database from its files.
  bool killed = false;
};

// A star in the name marks the kinds that repeat. The killed kinds must be SQLite ones, because
// run_killed sets its rule through fault::inject only.
const Kind kKinds[] = {
    {"open/ioerr", true, fault::Op::kOpen, fault::Error::kIoError, {}, 0, false, 40},
    {"read/ioerr", true, fault::Op::kRead, fault::Error::kIoError, {}, 0, false, 60},
    {"write/full", true, fault::Op::kWrite, fault::Error::kFull, {}, 0, false, 60},
    {"write/ioerr", true, fault::Op::kWrite, fault::Error::kIoError, {}, 0, false, 60},
    {"write/full*", true, fault::Op::kWrite, fault::Error::kFull, {}, 0, true, 60},
    {"sync/ioerr", true, fault::Op::kSync, fault::Error::kIoError, {}, 0, false, 40},
    {"sync/ioerr*", true, fault::Op::kSync, fault::Error::kIoError, {}, 0, true, 40},
    {"sync/ioerr, killed", true, fault::Op::kSync, fault::Error::kIoError, {}, 0, false, 40, true},
    {"sync/full, killed", true, fault::Op::kSync, fault::Error::kFull, {}, 0, false, 40, true},
    {"sync/ioerr*, killed", true, fault::Op::kSync, fault::Error::kIoError, {}, 0, true, 40, true},
    {"truncate/ioerr", true, fault::Op::kTruncate, fault::Error::kIoError, {}, 0, false, 40},
    {"lock/ioerr", true, fault::Op::kLock, fault::Error::kIoError, {}, 0, false, 60},
    {"lock/busy*", true, fault::Op::kLock, fault::Error::kBusy, {}, 0, true, 60},
    {"shmmap/ioerr", true, fault::Op::kShmMap, fault::Error::kIoError, {}, 0, false, 40},
    {"alloc/nomem", true, fault::Op::kAlloc, fault::Error::kFull, {}, 0, false, 400},
    {"file-write/ENOSPC", false, {}, {}, fault_files::Call::kWrite, ENOSPC, false, 40},
    {"file-fsync/EIO", false, {}, {}, fault_files::Call::kFsync, EIO, false, 40},
    {"file-rename/EIO", false, {}, {}, fault_files::Call::kRename, EIO, false, 40},
    {"file-link/EIO", false, {}, {}, fault_files::Call::kLink, EIO, false, 40},
    {"file-mkdir/ENOSPC", false, {}, {}, fault_files::Call::kMkdir, ENOSPC, false, 40},
};

// Reads the store as the library keeps it, one "db:table:rowid:column=value"
// line per field, for the SharedDatabase and every PersonalDatabase of the
// site, and every user.ini. A PersonalDatabase that holds what the template
// holds is left out: the library makes one on demand, so it is no change.
class Snapshot {
 public:
  // The path must end in a slash, as the names of folders are put straight behind it.
  explicit Snapshot(std::string data) : data_(std::move(data)) {}

  // Databases and owners are taken in a fixed order, the owners sorted by name, so that two
  // snapshots of an equal store are equal strings; judge relies on that when it compares them
  // whole.
  std::string take() const {
    std::string out = dump("shared", store::DatabaseName::shared());
    // Dumped with an empty label, as each personal database is below, so that the two texts can be
    // compared directly. The owner's name is put in front only after that comparison.
    std::string plain = dump("", store::DatabaseName::personal_template());
    for (const char* parent : {"USER", "Board"}) {
      std::vector<std::string> names = platform::folder_entries(data_ + parent);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        std::string folder = data_ + parent + "/" + name + "/";
        // Plain files lying beside the owners' folders are passed over.
        if (!platform::is_folder(folder)) continue;
        // A folder is no change by itself: user.ini writes make the folders
        // first whatever follows, and so does provisioning.
        std::string owner = std::string(parent) == "Board" ? "\\Board\\" + name : name;
        // An owner without a database file adds no database lines, just like one whose database
        // equals the template. Provisioning alone therefore leaves the snapshot unchanged.
        if (platform::is_file(folder + "ziriz.u")) {
          std::string mine = dump("", store::DatabaseName::personal(owner));
          if (mine != plain) out += prefixed(owner, mine);
        }
        // The text goes in as it is, so only its first line carries the owner's name. The rows for
        // user.ini search for plain pieces such as "key=v2" for that reason.
        if (auto ini = platform::read_file(folder + "user.ini")) out += owner + ":user.ini=" + *ini + "\n";
      }
    }
    return out;
  }

 private:
  // Lines dumped without a label begin with a colon, so the owner's name in front completes them:
  // ":メモ:1:タイトル=MEMO1" becomes "taro:メモ:1:タイトル=MEMO1".
  static std::string prefixed(const std::string& owner, const std::string& lines) {
    std::string out;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) out += owner + line + "\n";
    return out;
  }
  static std::string dump(const std::string& db_label, const store::DatabaseName& db) {
    std::string out;
    store::Connection* c = nullptr;
    try {
      c = &store_engine().connect(db);
    } catch (const std::exception& e) {
      // A database that cannot be opened becomes a line of text instead of an exception, so it
      // shows up as a difference from the furnished store and not as an abort of the run.
      return db_label + ":unreadable\n";
    }
    for (const store::TableDef& t : store::catalogue()) {
      // The catalogue holds the tables of every kind of database; only those belonging to the kind
      // being dumped exist in this one.
      if (t.database != db.kind()) continue;
      // The query has no condition, so every row of the table is listed. Each is then fetched by
      // its id, and one that cannot be fetched is left out.
      for (int64_t id : c->select_ids(store::Query{&t, nullptr, {}}, nullptr)) {
        std::vector<store::Value> row;
        if (!c->fetch_row(t, id, row)) continue;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
          out += db_label + ":" + t.name + ":" + std::to_string(id) + ":" + t.columns[i].name + "=";
          // Whole numbers and texts are written as they are; every other kind of value, a missing
          // one included, is written as <null>.
          if (const auto* n = std::get_if<int64_t>(&row[i]))
            out += std::to_string(*n);
          else if (const auto* s = std::get_if<std::string>(&row[i]))
            out += *s;
          else
            out += "<null>";
          out += "\n";
        }
      }
    }
    return out;
  }
  std::string data_;
};

// The value of field `key` ("db:table:rowid:column") in a snapshot, "<none>"
// when there is no such field.
std::string field(const std::string& snap, const std::string& key) {
  // The line break in front ties the key to the start of a line, so that it cannot match inside a
  // value; the one added before the snapshot lets the first line match too.
  std::string needle = "\n" + key + "=";
  std::string s = "\n" + snap;
  std::size_t at = s.find(needle);
  if (at == std::string::npos) return "<none>";
  at += needle.size();
  // The value ends at the next line break, so of a text of several lines only the first is
  // returned.
  return s.substr(at, s.find('\n', at) - at);
}

// True when some field of `table` in database `db` holds `value` in `column`.
bool holds(const std::string& snap, const std::string& db, const std::string& table, const std::string& column,
           const std::string& value) {
  // A line matches when it starts with the table and ends with the column and value, whatever
  // rowid stands between. For level 77 of a group that is "shared:グループ一覧:", some number, then
  // ":レベル=77". The length test makes sure that the two ends do not overlap and something stands
  // between them.
  std::istringstream in(snap);
  std::string head = db + ":" + table + ":";
  std::string tail = ":" + column + "=" + value;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(head) && line.ends_with(tail) && line.size() > head.size() + tail.size()) return true;
  return false;
}

bool adds(const std::string& before, const std::string& after, const std::string& db, const std::string& table,
          const std::string& column, const std::string& value) {
  // The value must be missing before as well: one that was there already would prove nothing about
  // the call. This is why the rows write values that furnish does not use, such as "M5" or "77".
  return !holds(before, db, table, column, value) && holds(after, db, table, column, value);
}

bool removes(const std::string& before, const std::string& after, const std::string& db, const std::string& table,
             const std::string& column, const std::string& value) {
  // Needs the value present before, so a misspelt table or column makes the check fail instead of
  // passing for a removal.
  return holds(before, db, table, column, value) && !holds(after, db, table, column, value);
}

// A field that the call sets to `value`.
bool sets(const std::string& before, const std::string& after, const std::string& key, const std::string& value) {
  return field(before, key) != value && field(after, key) == value;
}

// The lines of one snapshot missing from the other, a few of each.
std::string difference(const std::string& before, const std::string& after) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    // set_difference needs both ranges sorted. The lines lose their order in the snapshot by this,
    // which does not matter for a list of differences.
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::string> b = lines(before), a = lines(after), gone, come;
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(gone));
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(come));
  std::string out;
  // At most six lines each way, cut to 120 bytes, keep a failure message readable. A changed field
  // appears twice, with its old value under the minus and its new one under the plus.
  for (std::size_t i = 0; i < gone.size() && i < 6; ++i) out += "\n  - " + gone[i].substr(0, 120);
  for (std::size_t i = 0; i < come.size() && i < 6; ++i) out += "\n  + " + come[i].substr(0, 120);
  return out;
}

// One exported function as the matrix tries it. prepare runs before the fault is set and call runs
// under it; expect_changed then compares the furnished snapshot with the one taken after a fresh
// open. The start of the name decides which test runs the row.
struct Row {
  std::string name;
  std::function<void()> prepare;  // opens the cursors the call works on (never writes)
  std::function<int()> call;      // 1 or 0; -1 for a function that answers nothing
  // Takes the snapshot before and the one after, in that order, and answers whether the call's
  // whole change is there.
  std::function<bool(const std::string&, const std::string&)> expect_changed;
  // A failure is logged. user.ini writes answer the profile write's result
  // and log nothing: they are not the store's.
  bool logs = true;
  // The call changes several rows one step each and answers nothing: a
  // fault may leave some of them, with an ErrorLog line.
  bool steps = false;
};

using testing::integrity;

// SetUp builds one furnished site, keeps a copy of its files in golden_ and its snapshot in
// furnished_. For each row, kind and N, run_matrix calls run or run_killed; both restore the
// files, make the call under the fault and hand what they saw to judge, which compares a fresh
// snapshot with furnished_.
class FaultMatrixTest : public testing::Site {
 protected:
  void SetUp() override {
    fault::install();  // before the site's first connection
    // The lock/busy* kind refuses every later lock, so each call would otherwise wait out the full
    // busy timeout at each point tried.
    store::sqlite::set_busy_timeout_for_testing(10);
    fault::skip_syncs(true);  // syncs fail when told to; none reaches the disk
    Site::SetUp();
    furnish();
    // Closed first, so that the copy is made from files no connection of this process is still
    // using.
    dbClose();
    fs::copy(data(), golden_.path() + "data", fs::copy_options::recursive);
    // The same opens that judge makes before its own snapshot, so that whatever opening the user
    // table does to the store is in both snapshots and does not count as a change of the call.
    dbOpen("taro", "fault_matrix");
    dbUserOpen(nullptr, nullptr, "*");
    dbUserClose();
    furnished_ = snapshot();
    dbClose();
  }
  void TearDown() override {
    // The fault rules, the skipped syncs and the busy timeout belong to the process, not to the
    // fixture, so they are put back for the tests that follow.
    fault::reset();
    fault::skip_syncs(false);
    fault_files::reset();
    store::sqlite::set_busy_timeout_for_testing(store::sqlite::kBusyTimeoutMs);
    Site::TearDown();
  }

  // What every run starts from: three users (jiro with memos and settings),
  // two groups, address entries and groups, mail in three folders, a board
  // at its post limit, a task, a note, a memo, a diary entry, the settings row.
  void furnish() {
    ASSERT_EQ(dbOpen("taro", "fault_matrix"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    for (const char* name : {"taro", "hanako", "jiro"}) ASSERT_EQ(dbUserAppend(name, name, nullptr, 0, 1), 1);
    dbUserClose();
    ASSERT_EQ(dbGroupOpen(), 1);
    ASSERT_EQ(dbGroupAppend("g1", 1), 1);
    ASSERT_EQ(dbGroupAppend("g2", 2), 1);
    dbGroupClose();
    ASSERT_EQ(dbAddressOpen("taro", 0, nullptr, 0, 0), 1);
    for (const char* surname : {"ADDR1", "ADDR2"}) {
      auto rec = std::make_unique<DB_ADDRESS>();
      std::strcpy(rec->owner, "taro");
      std::strcpy(rec->surname, surname);
      ASSERT_EQ(dbAddressAppend(rec.get()), 1);
    }
    dbAddressClose();
    ASSERT_EQ(dbAddgroupOpen("taro"), 1);
    dbAddgroupAppend("friends");
    dbAddgroupAppend("clients");
    dbAddgroupClose();
    ASSERT_EQ(dbMailFolderOpen("taro"), 1);
    ASSERT_EQ(dbMailFolderAppend("work"), 1);
    dbMailFolderClose();
    ASSERT_EQ(dbMailOpen("taro", nullptr, nullptr, nullptr), 1);
    for (const char* title : {"M1", "M2", "M3", "M4"}) {
      auto rec = std::make_unique<DB_MAIL>();
      // M4 starts in 削除済み and the other three in 受信トレイ. The "dbMailMove to erasure" row depends on
      // M4 being there already.
      std::strcpy(rec->folder, std::strcmp(title, "M4") == 0 ? "削除済み" : "受信トレイ");
      std::strcpy(rec->title, title);
      std::strcpy(rec->message, "body");
      ASSERT_NE(dbMailAppend(rec.get()), 0);
    }
    dbMailClose();
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
    dbBoardGroupClose();
    // The limit equals the number of posts added below, so the next post, P11, has to push one
    // out.
    ASSERT_EQ(set_user_info("\\Board\\news", "Board\\MaxCount", "10"), 1);
    ASSERT_EQ(dbBoardOpen("news", 0), 1);
    for (int i = 1; i <= 10; ++i) {
      auto rec = std::make_unique<DB_BOARD>();
      std::snprintf(rec->title, sizeof rec->title, "P%d", i);
      std::strcpy(rec->senderName, "taro");
      std::strcpy(rec->message, "post");
      ASSERT_EQ(dbBoardAppend(rec.get()), 1);
    }
    dbBoardClose();
    ASSERT_EQ(dbTaskOpen("taro", nullptr, 0), 1);
    {
      auto rec = std::make_unique<DB_TASK>();
      std::strcpy(rec->title, "T1");
      std::strcpy(rec->owner, "taro");
      ASSERT_EQ(dbTaskAppend(rec.get()), 1);
    }
    dbTaskClose();
    ASSERT_EQ(dbStatusOpen("taro", 0), 1);
    {
      auto rec = std::make_unique<DB_STATUS>();
      std::strcpy(rec->callback, "S1");
      ASSERT_EQ(dbStatusAppend(rec.get()), 1);
    }
    dbStatusClose();
    for (const char* owner : {"taro", "jiro"}) {
      ASSERT_EQ(dbMemoOpen(owner, 0), 1);
      auto rec = std::make_unique<DB_MEMO>();
      // jiro's memo is there for the rename row, which looks for JMEMO under the new name to see
      // that the personal database went along.
      std::strcpy(rec->title, std::strcmp(owner, "taro") == 0 ? "MEMO1" : "JMEMO");
      ASSERT_EQ(dbMemoAppend(rec.get()), 1);
      dbMemoClose();
    }
    ASSERT_EQ(dbDiaryOpen("taro", nullptr), 1);
    {
      auto rec = std::make_unique<DB_DIARY>();
      std::strcpy(rec->title, "D1");
      ASSERT_EQ(dbDiaryAppend(rec.get()), 1);
    }
    dbDiaryClose();
    ASSERT_EQ(dbSystemOpen(), 1);
    DB_SYSTEM system{};
    std::strcpy(system.pop3Server, "pop.example.jp");
    ASSERT_EQ(dbSystemUpdate(&system), 1);
    dbSystemClose();
    ASSERT_EQ(set_user_info("taro", "key", "v1"), 1);
    ASSERT_EQ(set_user_info("jiro", "key", "j1"), 1);
    ASSERT_EQ(dbRoomListOpen(), 1);
    ASSERT_EQ(dbRoomListAppend("room1", 1), 1);
    ASSERT_EQ(dbRoomListAppend("room2", 1), 1);
    dbRoomListClose();
    ASSERT_EQ(dbSchaduleOpen("taro", nullptr), 1);
    {
      auto rec = schedule("SC1", 10);
      // The schedule books room1 and the reservation below books room2. Opening the reservations
      // of room2 thus lists R1 alone, which dbRoomUpdate and dbRoomDelete count on.
      std::strcpy(rec->facility, "room1");
      int32_t link = 0;
      ASSERT_NE(dbSchaduleAppend(rec.get(), &link), 0);
    }
    dbSchaduleClose();
    ASSERT_EQ(dbRoomOpen(nullptr, nullptr, 0), 1);
    ASSERT_EQ(dbRoomAppend(reservation("R1", 14).get()), 1);
    dbRoomClose();
  }

  // A schedule of taro on 2026-12-24 from `hour` for an hour.
  static std::unique_ptr<DB_SCHEDULE> schedule(const char* subject, int hour) {
    auto rec = std::make_unique<DB_SCHEDULE>();
    std::strcpy(rec->subject, subject);
    std::strcpy(rec->owner, "taro");
    // The month counts from 0 and the year from 1900, as in the C library's tm: 11 and 126 are
    // December 2026.
    rec->start = DB_TM{0, 0, hour, 24, 11, 126, 0, 0, 0};
    rec->end = DB_TM{0, 0, hour + 1, 24, 11, 126, 0, 0, 0};
    rec->repetitionStart = DB_TM{0, 0, 0, 0, -2, -1901, 0, 0, 0};
    rec->repetitionEnd = rec->repetitionStart;
    return rec;
  }
  // A reservation of room2 on 2026-12-24 from `hour` for an hour.
  static std::unique_ptr<DB_ROOM> reservation(const char* title, int hour) {
    auto rec = std::make_unique<DB_ROOM>();
    std::strcpy(rec->title, title);
    std::strcpy(rec->facility, "room2");
    std::strcpy(rec->reserver, "taro");
    rec->start = DB_TM{0, 0, hour, 24, 11, 126, 0, 0, 0};
    // A reservation carries its length in minutes where a schedule carries an end time.
    rec->minutes = 60;
    return rec;
  }

  // Puts the furnished data folder back, as it was before any run: files
  // that are not in it go, files whose size or time differ from what the
  // last restore left are copied again.
  void restore() {
    // No connection may be open while the files beneath it are replaced.
    dbClose();
    const fs::path golden = golden_.path() + "data";
    const fs::path here = data();
    // The paths are gathered first and removed afterwards, since removing entries during the walk
    // would pull folders from under the iterator. Removing something that already went with its
    // folder is no error.
    std::vector<fs::path> extra;
    for (const auto& e : fs::recursive_directory_iterator(here)) {
      fs::path rel = fs::relative(e.path(), here);
      if (!fs::exists(golden / rel)) extra.push_back(e.path());
    }
    for (const fs::path& p : extra) fs::remove_all(p);
    for (const auto& e : fs::recursive_directory_iterator(golden)) {
      fs::path rel = fs::relative(e.path(), golden);
      fs::path to = here / rel;
      // The walk reaches a folder before what is in it, so the target folder exists by the time
      // its files are copied.
      if (e.is_directory()) {
        fs::create_directories(to);
        continue;
      }
      std::error_code ec;
      // For a missing file the size sets ec; the time is then not asked for, and the file is
      // copied below. Using ec instead of an exception makes a file deleted by a run an ordinary
      // case.
      auto size = fs::file_size(to, ec);
      auto time = ec ? fs::file_time_type{} : fs::last_write_time(to, ec);
      auto kept = restored_.find(to.string());
      // A file is left alone only when it has an entry from an earlier restore and still has that
      // size and time. The first restore has no entries, so it copies every file.
      if (!ec && kept != restored_.end() && kept->second.first == size && kept->second.second == time) continue;
      fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
      // A time long past, so that any write of a run changes it (file times
      // move in ticks of milliseconds: a copy's own time could survive one).
      fs::last_write_time(to, fs::file_time_type{});
      // Size and time are read back from the file instead of assumed, so a file system that rounds
      // times still compares equal at the next restore.
      restored_[to.string()] = {fs::file_size(to), fs::last_write_time(to)};
    }
  }
  // What restore last left at each path: size and modification time.
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> restored_;

  std::string snapshot() const { return Snapshot(data()).take(); }

  // Every database file of the site: the shared one, the template, and each personal one that
  // exists. judge checks the integrity of all of them, not only of those the call was meant to
  // touch.
  std::vector<std::string> databases() const {
    std::vector<std::string> files{data() + "ziriz.d", data() + "ziriz.u"};
    for (const char* parent : {"USER/", "Board/"})
      for (const std::string& name : platform::folder_entries(data() + parent))
        if (platform::is_file(data() + parent + name + "/ziriz.u")) files.push_back(data() + parent + name + "/ziriz.u");
    return files;
  }

  std::vector<Row> rows();

  // One run of `row` with `kind` at point n: false when the call did not meet
  // the fault (n is past the call's last such operation).
  bool run(const Row& row, const Kind& kind, int n, std::string& problem);
  // The same run in a child process that ends without dbClose right after
  // the call (no other process has the site open), so that the next open
  // recovers the databases from what the child left in their files.
  bool run_killed(const Row& row, const Kind& kind, int n, std::string& problem);
  // What a run found: the answer, whether an ErrorLog line came, the store
  // after a fresh open; into `problem`.
  void judge(const Row& row, int answer, bool met, bool logged, std::size_t lines, std::string& problem);

  // Runs every row whose name starts with one of `families` under every
  // kind of fault; prints the count of (function, fault point) pairs.
  void run_matrix(const std::vector<std::string>& families);

  // The furnished data folder, copied once in SetUp and only read after that.
  testing::TempFolder golden_;
  std::string furnished_;  // the snapshot of the furnished store
};

// The rowid of the row of `table` in `db` whose `column` holds `value`, as text.
std::string rowid_of(const std::string& snap, const std::string& db, const std::string& table,
                     const std::string& column, const std::string& value) {
  // The first matching line wins. From "taro:メール:3:タイトル=M1" the head is cut off, leaving
  // "3:タイトル=M1", and the text up to the first colon is the answer, "3".
  std::istringstream in(snap);
  std::string head = db + ":" + table + ":";
  std::string tail = ":" + column + "=" + value;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(head) && line.ends_with(tail)) {
      std::string rest = line.substr(head.size());
      return rest.substr(0, rest.find(':'));
    }
  // Not a rowid, so a key built with it names no field of a snapshot.
  return "?";
}

// The table of calls. The closures run after this function has returned, so they must copy the
// local strings they use; a capture by reference would be left dangling. The checks get the
// snapshot before as b and the one after as a.
std::vector<Row> FaultMatrixTest::rows() {
  const std::string user_table = u8"ユーザー情報";
  const std::string mail = u8"メール";
  std::vector<Row> r;
  auto listing_users = [] { dbUserOpen(nullptr, nullptr, nullptr); };

  // Users, renames and whereabouts.
  r.push_back({"dbUserAppend", listing_users, [] { return dbUserAppend("shiro", "shiro", "pw", 0, 1); },
               [=](auto& b, auto& a) { return adds(b, a, "shared", user_table, u8"ユーザー名", "shiro"); }});
  r.push_back({"dbUserUpdate", listing_users,
               [] {
                 auto rec = std::make_unique<DB_USER>();
                 // Reading the record is part of the call and may itself meet the fault. The row
                 // then answers 0, and judge demands an unchanged store and a log line as for a
                 // failed write.
                 if (dbUserGetName("taro", rec.get()) != 1) return 0;
                 std::strcpy(rec->memo, "UPDMEMO");
                 return dbUserUpdate("taro", rec.get());
               },
               [=](auto& b, auto& a) { return adds(b, a, "shared", user_table, u8"メモ", "UPDMEMO"); }});
  r.push_back({"dbUserDelete", listing_users, [] { return dbUserDelete("hanako"); },
               [=](auto& b, auto& a) { return removes(b, a, "shared", user_table, u8"ユーザー名", "hanako"); }});
  r.push_back({"dbUserNameChange", [] {}, [] { return dbUserNameChange("jiro", "saburo", nullptr); },
               [=](auto& b, auto& a) {
                 // A rename is complete only when the user row, the personal database with its
                 // memo and user.ini are all under the new name and no line is left under the old
                 // one. A rename stopped halfway fails at least one of these.
                 return removes(b, a, "shared", user_table, u8"ユーザー名", "jiro") &&
                        adds(b, a, "shared", user_table, u8"ユーザー名", "saburo") &&
                        holds(a, "saburo", u8"メモ", u8"タイトル", "JMEMO") &&
                        a.find("saburo:user.ini=") != std::string::npos && a.find("\njiro:") == std::string::npos;
               }});
  r.push_back({"dbStatusSet (whereabouts)", [] {}, [] { return dbStatusSet("taro", "STATEX", "DESTX", "CONTX"); },
               [=](auto& b, auto& a) {
                 // Both fields come from one call, so finding the state without the destination
                 // counts as not done.
                 return adds(b, a, "shared", user_table, u8"状態", "STATEX") &&
                        holds(a, "shared", user_table, u8"外出先", "DESTX");
               }});
  r.push_back({"dbStatusInfoSet", [] {},
               [] {
                 auto info = std::make_unique<DB_STATUSINFO>();
                 std::strcpy(info->state, "IN");
                 std::strcpy(info->outMemo, "OUTX");
                 return dbStatusInfoSet("taro", info.get());
               },
               [=](auto& b, auto& a) { return adds(b, a, "shared", user_table, u8"外出メモ", "OUTX"); }});

  // Groups.
  r.push_back({"dbGroupAppend", [] { dbGroupOpen(); }, [] { return dbGroupAppend("g3", 3); },
               [](auto& b, auto& a) { return adds(b, a, "shared", u8"グループ一覧", u8"グループ名", "g3"); }});
  r.push_back({"dbGroupUpdate", [] { dbGroupOpen(); },
               [] {
                 DB_GROUP g{};
                 // The group is looked up first so that the update carries the record as stored
                 // with only its level changed.
                 if (dbGroupFind("g1", &g) != 1) return 0;
                 g.level = 77;
                 return dbGroupUpdate(&g);
               },
               [](auto& b, auto& a) { return adds(b, a, "shared", u8"グループ一覧", u8"レベル", "77"); }});
  r.push_back({"dbGroupDelete", [] { dbGroupOpen(); }, [] { return dbGroupDelete("g2"); },
               [](auto& b, auto& a) { return removes(b, a, "shared", u8"グループ一覧", u8"グループ名", "g2"); }});

  // Address book and address groups.
  auto listing_addresses = [] { dbAddressOpen("taro", 0, nullptr, 0, 0); };
  r.push_back({"dbAddressAppend", listing_addresses,
               [] {
                 auto rec = std::make_unique<DB_ADDRESS>();
                 std::strcpy(rec->owner, "taro");
                 std::strcpy(rec->surname, "ADDR3");
                 return dbAddressAppend(rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "shared", u8"アドレス帳", u8"性", "ADDR3"); }});
  r.push_back({"dbAddressUpdate", listing_addresses,
               [] {
                 auto rec = std::make_unique<DB_ADDRESS>();
                 if (dbAddressGet(rec.get(), 0) != 1) return 0;
                 std::strcpy(rec->company, "UPDCO");
                 return dbAddressUpdate(rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "shared", u8"アドレス帳", u8"会社名", "UPDCO"); }});
  r.push_back({"dbAddressDelete", listing_addresses,
               [] {
                 auto rec = std::make_unique<DB_ADDRESS>();
                 if (dbAddressGet(rec.get(), 0) != 1) return 0;
                 return dbAddressDelete(rec->id);
               },
               [](auto& b, auto& a) {
                 // The call deletes whichever entry is listed first. Either surname is accepted,
                 // so the row does not depend on the order of the list.
                 return removes(b, a, "shared", u8"アドレス帳", u8"性", "ADDR1") ||
                        removes(b, a, "shared", u8"アドレス帳", u8"性", "ADDR2");
               }});
  // The function returns nothing, so the row answers -1 and judge goes by the store and the log
  // alone.
  r.push_back({"dbAddgroupAppend", [] { dbAddgroupOpen("taro"); }, [] { dbAddgroupAppend("family"); return -1; },
               [](auto& b, auto& a) { return adds(b, a, "taro", u8"アドレスグループ", u8"グループ名", "family"); }});
  r.push_back({"dbAddgroupDelete", [] { dbAddgroupOpen("taro"); }, [] { return dbAddgroupDelete("friends"); },
               [](auto& b, auto& a) { return removes(b, a, "taro", u8"アドレスグループ", u8"グループ名", "friends"); }});

  // Mail folders and mail.
  r.push_back({"dbMailFolderAppend", [] { dbMailFolderOpen("taro"); }, [] { return dbMailFolderAppend("work2"); },
               [](auto& b, auto& a) { return adds(b, a, "taro", u8"メールトレイ一覧", u8"フォルダー名", "work2"); }});
  r.push_back({"dbMailFolderDelete", [] { dbMailFolderOpen("taro"); }, [] { return dbMailFolderDelete("work"); },
               [](auto& b, auto& a) { return removes(b, a, "taro", u8"メールトレイ一覧", u8"フォルダー名", "work"); }});
  auto listing_mail = [] { dbMailOpen("taro", nullptr, nullptr, nullptr); };
  // The current message is the one titled `title`.
  auto at_mail = [](const char* title) {
    return [title] {
      // Opens the list and steps on until the title matches or there is no further message.
      // dbMailGet is tested first, so the title is compared only when a record was read. This runs
      // before the fault is set, so its reads are not among the N.
      dbMailOpen("taro", nullptr, nullptr, nullptr);
      auto rec = std::make_unique<DB_MAIL>();
      while (dbMailGet(rec.get(), 0) == 1 && std::strcmp(rec->title, title) != 0) dbMailNext();
    };
  };
  auto mail_key = [mail](const std::string& snap, const char* title, const char* column) {
    // The rowid is looked up by title in the snapshot passed in. Rows pass the one before, where
    // the title is sure to be the furnished one, and then read the same row in both.
    return "taro:" + mail + ":" + rowid_of(snap, "taro", mail, u8"タイトル", title) + ":" + column;
  };
  r.push_back({"dbMailAppend", listing_mail,
               [] {
                 auto rec = std::make_unique<DB_MAIL>();
                 std::strcpy(rec->folder, "受信トレイ");
                 std::strcpy(rec->title, "M5");
                 // The function answers some value other than 0 on success; it is turned into 1
                 // because judge compares with exactly 1.
                 return dbMailAppend(rec.get()) != 0 ? 1 : 0;
               },
               [=](auto& b, auto& a) { return adds(b, a, "taro", mail, u8"タイトル", "M5"); }});
  r.push_back({"dbMailUpdate", at_mail("M1"),
               [] {
                 auto rec = std::make_unique<DB_MAIL>();
                 if (dbMailGet(rec.get(), 0) != 1) return 0;
                 std::strcpy(rec->title, "M1UPD");
                 return dbMailUpdate(rec.get());
               },
               [=](auto& b, auto& a) { return adds(b, a, "taro", mail, u8"タイトル", "M1UPD"); }});
  r.push_back({"dbMailSetMark", at_mail("M1"), [] { return dbMailSetMark(0, 1); },
               [=](auto& b, auto& a) {
                 std::string key = mail_key(b, "M1", u8"読出済み");
                 // Compares the mark before and after without naming a value, so the row does not
                 // depend on how the store writes it.
                 return field(b, key) != field(a, key);
               }});
  r.push_back({"dbMailSetKeyword", at_mail("M1"), [] { return dbMailSetKeyword(7777, 8888); },
               [=](auto& b, auto& a) { return sets(b, a, mail_key(b, "M1", u8"キーワード数"), "7777"); }});
  // The -1 stands for the current message, which at_mail has set to M1.
  r.push_back({"dbMailMove", at_mail("M1"), [] { return dbMailMove(-1, "work"); },
               [=](auto& b, auto& a) { return sets(b, a, mail_key(b, "M1", u8"フォルダー"), "work"); }});
  r.push_back({"dbMailMove to erasure", at_mail("M4"), [] { return dbMailMove(-1, "削除済み"); },
               [=](auto& b, auto& a) {
                 // Moving a message to 削除済み when it lies there already sends it to 消去待ち and takes
                 // its body away. Folder and body must change together; the test of the body
                 // before shows that there was one to lose.
                 return sets(b, a, mail_key(b, "M4", u8"フォルダー"), "消去待ち") &&
                        field(b, mail_key(b, "M4", u8"メッセージ")) == "body" &&
                        field(a, mail_key(b, "M4", u8"メッセージ")) != "body";
               }});
  r.push_back({"dbMailDelete", at_mail("M2"), [] { dbMailDelete(-1); return -1; },
               [=](auto& b, auto& a) { return removes(b, a, "taro", mail, u8"タイトル", "M2"); }});
  r.push_back({"dbMailDeleteAll", at_mail("M3"), [] { dbMailDeleteAll(); return -1; },
               [=](auto& b, auto& a) {
                 // Starting from M3, that message and the following M4 go while the earlier M2
                 // stays. The two flags behind this check set logs and steps, so a logged failure
                 // may leave some of the messages.
                 return removes(b, a, "taro", mail, u8"タイトル", "M3") &&
                        removes(b, a, "taro", mail, u8"タイトル", "M4") && holds(a, "taro", mail, u8"タイトル", "M2");
               },
               true, true});

  // Bulletin boards and their registry.
  const std::string board = "\\Board\\news";
  auto listing_posts = [] { dbBoardOpen("news", 0); };
  auto at_post = [](const char* title) {
    // Does for posts what at_mail does for messages: lists the board and stops at the post with
    // this title, or at the end.
    return [title] {
      dbBoardOpen("news", 0);
      auto rec = std::make_unique<DB_BOARD>();
      while (dbBoardGet(rec.get(), 0) == 1 && std::strcmp(rec->title, title) != 0) dbBoardNext();
    };
  };
  auto post_key = [=](const std::string& snap, const char* title, const char* column) {
    // Posts lie in the mail table of the board's own database, so the key starts with the board's
    // owner name, "\Board\news".
    return board + ":" + mail + ":" + rowid_of(snap, board, mail, u8"タイトル", title) + ":" + column;
  };
  r.push_back({"dbBoardAppend with trimming", listing_posts,
               [] {
                 auto rec = std::make_unique<DB_BOARD>();
                 std::strcpy(rec->title, "P11");
                 std::strcpy(rec->senderName, "taro");
                 return dbBoardAppend(rec.get());
               },
               [=](auto& b, auto& a) {
                 // The eleventh post exceeds the limit of ten, so P1, the first one written, must
                 // move to 消去待ち. Both halves are required: a new post without the trimming counts
                 // as not done.
                 return adds(b, a, board, mail, u8"タイトル", "P11") &&
                        sets(b, a, post_key(b, "P1", u8"フォルダー"), "消去待ち");
               }});
  r.push_back({"dbBoardErase", at_post("P2"),
               [] {
                 auto rec = std::make_unique<DB_BOARD>();
                 if (dbBoardGet(rec.get(), 0) != 1) return 0;
                 return dbBoardErase(rec->id);
               },
               [=](auto& b, auto& a) { return sets(b, a, post_key(b, "P2", u8"フォルダー"), "消去待ち"); }});
  r.push_back({"dbBoardSetKeyword", at_post("P3"), [] { return dbBoardSetKeyword(7777, 1); },
               [=](auto& b, auto& a) { return sets(b, a, post_key(b, "P3", u8"キーワード数"), "7777"); }});
  // A board is registered as a row of the user table, hence the check on the user name column.
  r.push_back({"dbBoardGroupAppend", [] { dbBoardGroupOpen(); }, [] { return dbBoardGroupAppend("news2", 1); },
               [=](auto& b, auto& a) { return adds(b, a, "shared", user_table, u8"ユーザー名", "news2"); }});
  r.push_back({"dbBoardGroupDelete", [] { dbBoardGroupOpen(); }, [] { return dbBoardGroupDelete("news"); },
               [=](auto& b, auto& a) { return removes(b, a, "shared", user_table, u8"ユーザー名", "news"); }});

  // Tasks, notes, memos, the diary.
  auto listing_tasks = [] { dbTaskOpen("taro", nullptr, 0); };
  r.push_back({"dbTaskAppend", listing_tasks,
               [] {
                 auto rec = std::make_unique<DB_TASK>();
                 std::strcpy(rec->title, "T2");
                 std::strcpy(rec->owner, "taro");
                 return dbTaskAppend(rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "shared", u8"タスク", u8"タイトル", "T2"); }});
  r.push_back({"dbTaskUpdate", listing_tasks,
               [] {
                 auto rec = std::make_unique<DB_TASK>();
                 if (dbTaskGet(rec.get(), 0) != 1) return 0;
                 std::strcpy(rec->title, "T1UPD");
                 return dbTaskUpdate(0, rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "shared", u8"タスク", u8"タイトル", "T1UPD"); }});
  r.push_back({"dbTaskErase", listing_tasks,
               [] {
                 auto rec = std::make_unique<DB_TASK>();
                 if (dbTaskGet(rec.get(), 0) != 1) return 0;
                 return dbTaskErase(rec->id);
               },
               [](auto& b, auto& a) { return removes(b, a, "shared", u8"タスク", u8"タイトル", "T1"); }});
  auto listing_notes = [] { dbStatusOpen("taro", 0); };
  r.push_back({"dbStatusAppend", listing_notes,
               [] {
                 auto rec = std::make_unique<DB_STATUS>();
                 std::strcpy(rec->callback, "S2");
                 return dbStatusAppend(rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "taro", u8"連絡メモ", u8"連絡先", "S2"); }});
  r.push_back({"dbStatusSetMark", listing_notes, [] { return dbStatusSetMark(0, 1); },
               [](auto& b, auto& a) {
                 std::string key = "taro:" + std::string(u8"連絡メモ") + ":" +
                                   rowid_of(b, "taro", u8"連絡メモ", u8"連絡先", "S1") + ":" + u8"読出済み";
                 // The row is found by its contact in the snapshot before, and its mark is then
                 // compared in both. Any change of the mark counts.
                 return field(b, key) != field(a, key);
               }});
  auto listing_memos = [] { dbMemoOpen("taro", 0); };
  r.push_back({"dbMemoAppend", listing_memos,
               [] {
                 auto rec = std::make_unique<DB_MEMO>();
                 std::strcpy(rec->title, "MEMO2");
                 return dbMemoAppend(rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "taro", u8"メモ", u8"タイトル", "MEMO2"); }});
  // No id is passed: the update works on the memo the open list stands on, and MEMO1 is taro's
  // only one.
  r.push_back({"dbMemoUpdate", listing_memos, [] { return dbMemoUpdate("MEMO1UPD", "text"); },
               [](auto& b, auto& a) { return adds(b, a, "taro", u8"メモ", u8"タイトル", "MEMO1UPD"); }});
  r.push_back({"dbMemoErase", listing_memos,
               [] {
                 auto rec = std::make_unique<DB_MEMO>();
                 // The id needed for erasing comes from the first listed memo, read under the
                 // fault like the erasing itself.
                 if (dbMemoGet(rec.get(), 0) != 1) return 0;
                 return dbMemoErase(rec->id);
               },
               [](auto& b, auto& a) { return removes(b, a, "taro", u8"メモ", u8"タイトル", "MEMO1"); }});
  auto listing_diary = [] { dbDiaryOpen("taro", nullptr); };
  r.push_back({"dbDiaryAppend", listing_diary,
               [] {
                 auto rec = std::make_unique<DB_DIARY>();
                 std::strcpy(rec->title, "D2");
                 return dbDiaryAppend(rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "taro", u8"ダイアリ", u8"表題", "D2"); }});
  r.push_back({"dbDiaryUpdate", listing_diary,
               [] {
                 auto rec = std::make_unique<DB_DIARY>();
                 if (dbDiaryGet(rec.get(), 0) != 1) return 0;
                 std::strcpy(rec->title, "D1UPD");
                 return dbDiaryUpdate(rec.get());
               },
               [](auto& b, auto& a) { return adds(b, a, "taro", u8"ダイアリ", u8"表題", "D1UPD"); }});

  // Schedules with their reservations, facilities and reservations.
  const std::string schedules = u8"スケジュール";
  const std::string bookings = u8"設備予約";
  const std::string rooms = u8"設備名一覧";
  auto listing_schedules = [] { dbSchaduleOpen("taro", nullptr); };
  r.push_back({"dbSchaduleAppend with a reservation", listing_schedules,
               [] {
                 // SC2 takes room2 from 15 to 16 o'clock. R1 holds that room from 14 to 15, so the
                 // two meet but do not overlap.
                 auto rec = schedule("SC2", 15);
                 std::strcpy(rec->facility, "room2");
                 int32_t link = 0;
                 return dbSchaduleAppend(rec.get(), &link) != 0 ? 1 : 0;
               },
               [=](auto& b, auto& a) {
                 return adds(b, a, "shared", schedules, u8"件名", "SC2") &&
                        a.size() - a.find(bookings) > 0 &&
                        std::count(a.begin(), a.end(), '\n') > std::count(b.begin(), b.end(), '\n');
               }});
  r.push_back({"dbSchaduleUpdate", listing_schedules,
               [] {
                 auto rec = std::make_unique<DB_SCHEDULE>();
                 if (dbSchaduleGet(rec.get(), 0) != 1) return 0;
                 std::strcpy(rec->subject, "SC1UPD");
                 int32_t link = 0;
                 return dbSchaduleUpdate(rec.get(), &link);
               },
               [=](auto& b, auto& a) { return adds(b, a, "shared", schedules, u8"件名", "SC1UPD"); }});
  // Deletes by place in the list, and SC1 is the only schedule, so place 0 is that one.
  r.push_back({"dbScheduleDelete", listing_schedules, [] { return dbScheduleDelete(0); },
               [=](auto& b, auto& a) { return removes(b, a, "shared", schedules, u8"件名", "SC1"); }});
  auto listing_rooms = [] { dbRoomListOpen(); };
  r.push_back({"dbRoomListAppend", listing_rooms, [] { return dbRoomListAppend("room3", 2); },
               [=](auto& b, auto& a) { return adds(b, a, "shared", rooms, u8"設備名", "room3"); }});
  // dbRoomListFind makes room1 the current facility, and the update then works on it. If the fault
  // stops the search, the update is not tried and the row answers 0.
  r.push_back({"dbRoomListUpdate", listing_rooms,
               [] { return dbRoomListFind("room1", nullptr) == 1 ? dbRoomListUpdate(77, nullptr) : 0; },
               [=](auto& b, auto& a) { return adds(b, a, "shared", rooms, u8"レベル", "77"); }});
  r.push_back({"dbRoomListUpdate (rename)", listing_rooms,
               [] { return dbRoomListFind("room1", nullptr) == 1 ? dbRoomListUpdate(0, "room1b") : 0; },
               [=](auto& b, auto& a) { return adds(b, a, "shared", rooms, u8"設備名", "room1b"); }});
  r.push_back({"dbRoomListDelete", listing_rooms, [] { return dbRoomListDelete("room2"); },
               [=](auto& b, auto& a) { return removes(b, a, "shared", rooms, u8"設備名", "room2"); }});
  auto listing_bookings = [] { dbRoomOpen(nullptr, nullptr, 0); };
  // From 16 to 17 o'clock in room2, clear of R1, which ends at 15.
  r.push_back({"dbRoomAppend", listing_bookings, [] { return dbRoomAppend(reservation("R2", 16).get()); },
               [=](auto& b, auto& a) { return adds(b, a, "shared", bookings, u8"タイトル", "R2"); }});
  // Opened for room2 alone: a list of all rooms would also hold the booking made through SC1, and
  // place 0 might not be R1.
  r.push_back({"dbRoomUpdate", [] { dbRoomOpen("room2", nullptr, 0); },
               [] {
                 auto rec = std::make_unique<DB_ROOM>();
                 if (dbRoomGet(rec.get(), 0) != 1) return 0;
                 std::strcpy(rec->title, "R1UPD");
                 return dbRoomUpdate(rec.get());
               },
               [=](auto& b, auto& a) { return adds(b, a, "shared", bookings, u8"タイトル", "R1UPD"); }});
  r.push_back({"dbRoomDelete", [] { dbRoomOpen("room2", nullptr, 0); },
               [] {
                 auto rec = std::make_unique<DB_ROOM>();
                 if (dbRoomGet(rec.get(), 0) != 1) return 0;
                 return dbRoomDelete(rec->id);
               },
               [=](auto& b, auto& a) { return removes(b, a, "shared", bookings, u8"タイトル", "R1"); }});

  // Provisioning of a PersonalDatabase by a personal family's first open.
  std::string hanako_db = data() + "USER/hanako/ziriz.u";
  // A new personal database equals the template and is left out of snapshots, so before and after
  // look the same. The check therefore goes to the file itself and asks for a database that passes
  // its integrity check.
  r.push_back({"provisioning (dbMemoOpen)", [] {}, [] { return dbMemoOpen("hanako", 0); },
               [=](auto&, auto&) { return integrity(hanako_db) == "ok"; }});
  r.push_back({"provisioning (dbMailFolderOpen)", [] {}, [] { return dbMailFolderOpen("hanako"); },
               [=](auto&, auto&) { return integrity(hanako_db) == "ok"; }});

  // Settings row and user.ini.
  r.push_back({"dbSystemUpdate", [] { dbSystemOpen(); },
               [] {
                 DB_SYSTEM s{};
                 std::strcpy(s.pop3Server, "pop2.example.jp");
                 std::strcpy(s.smtpServer, "smtp2.example.jp");
                 return dbSystemUpdate(&s);
               },
               [](auto& b, auto& a) { return adds(b, a, "shared", u8"システム", u8"POP3アドレス", "pop2.example.jp"); }});
  r.push_back({"set_user_info", [] {}, [] { return set_user_info("taro", "key", "v2") != 0 ? 1 : 0; },
               [](auto& b, auto& a) {
                 // The last argument of these three rows turns logs off, so an answer of 0 without
                 // an ErrorLog line is accepted. An unchanged store is still demanded.
                 return b.find("key=v1") != std::string::npos && a.find("key=v2") != std::string::npos;
               }, false});
  // The number is stored as text, so the check looks for "count=42" in the settings.
  r.push_back({"set_user_ninfo", [] {}, [] { return set_user_ninfo("taro", "count", 42) != 0 ? 1 : 0; },
               [](auto& b, auto& a) { return b.find("count=42") == std::string::npos && a.find("count=42") != std::string::npos; }, false});
  // hanako has no user.ini in the furnished store, so this write also has to make what taro's
  // already has.
  r.push_back({"set_user_info (new folder)", [] {}, [] { return set_user_info("hanako", "key", "h1") != 0 ? 1 : 0; },
               [](auto& b, auto& a) { return b.find("hanako:user.ini") == std::string::npos && a.find("key=h1") != std::string::npos; }, false});
  return r;
}

// Returns whether the fault was met, which is what makes run_matrix go on to the next N. The rule
// is set after prepare and taken away right after the call, so only operations of the call itself
// are counted.
bool FaultMatrixTest::run(const Row& row, const Kind& kind, int n, std::string& problem) {
  restore();
  // Every run starts from the furnished store (prepare never writes), whose
  // snapshot was read once; the call opens the connections it needs itself.
  dbOpen("taro", "fault_matrix");
  row.prepare();
  // Counted after prepare, so only lines written from here on count as the call's own.
  std::size_t lines = log_lines().size();
  // The rule for file calls is limited to paths containing "/data/", so writes elsewhere do not
  // use up the count. Inside SQLite no path is given.
  if (kind.in_sqlite)
    fault::inject(kind.op, n, kind.error, "", kind.repeat);
  else
    fault_files::inject(kind.call, n, kind.errnum, "/data/", kind.repeat);
  int answer = row.call();
  // Has to be read before the resets below, which clear both counts.
  bool met = kind.in_sqlite ? fault::failures() > 0 : fault_files::failures() > 0;
  // Both layers are switched off before the close and the judging, which have to read the store
  // undisturbed.
  fault::reset();
  fault_files::reset();
  bool logged = log_lines().size() > lines;
  dbClose();
  judge(row, answer, met, logged, lines, problem);
  return met;
}

bool FaultMatrixTest::run_killed(const Row& row, const Kind& kind, int n, std::string& problem) {
  // Besides putting the files back, this closes the site. SQLite connections must not be carried
  // over a fork, so the child opens its own.
  restore();  // this process keeps no connection open
  std::size_t lines = log_lines().size();
  // Carries the child's answer back, since its memory is lost when it ends.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    problem += "no pipe; ";
    return false;
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Everything that opens or writes the site happens in the child. The fault rule is set there
    // too and ends with it, so the parent has nothing to reset.
    dbOpen("taro", "fault_matrix");
    row.prepare();
    fault::inject(kind.op, n, kind.error, "", kind.repeat);
    // Two bytes: the answer and whether the fault was met. They are signed because the answer can
    // be -1.
    signed char out[2];
    out[0] = static_cast<signed char>(row.call());
    out[1] = fault::failures() > 0 ? 1 : 0;
    (void)!::write(pipe_fds[1], out, sizeof out);
    ::_exit(0);  // no dbClose: SQLite's files stay as the call left them
  }
  ::close(pipe_fds[1]);
  signed char in[2] = {0, 0};
  // The parent has closed its own writing end by now, so a child that dies early gives an end of
  // file here and not an endless wait. Anything but both bytes counts as no report.
  bool reported = ::read(pipe_fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A crash is a finding of its own: it is reported, and the false below ends the series of N for
  // this kind. The store is not judged, as there is no answer to hold it against.
  if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problem += "the child died before it answered; ";
    return false;
  }
  // The child's log lines are in the site's log, so the parent can count them from the file as run
  // does.
  judge(row, in[0], in[1] != 0, log_lines().size() > lines, lines, problem);
  return in[1] != 0;
}

void FaultMatrixTest::judge(const Row& row, int answer, bool met, bool logged, std::size_t lines,
                            std::string& problem) {
  const std::string& before = furnished_;
  // Comes before the library opens the site again, so damage is reported against its file by name
  // and not hidden behind a failed open.
  for (const std::string& file : databases())
    if (std::string verdict = integrity(file); verdict != "ok") problem += file + ": " + verdict + "; ";
  dbOpen("taro", "fault_matrix");
  // A rename that a fault left unfinished is finished or rolled back by the
  // next open of the user table, before any reader sees the table.
  dbUserOpen(nullptr, nullptr, "*");
  dbUserClose();
  std::string after = snapshot();
  dbClose();
  // A fault that was met does not have to make the call fail. Answering 1 is right as long as the
  // whole change is in the store, which the next line checks.
  bool changed = row.expect_changed(before, after);
  if (answer == 1 && !changed) problem += "answered 1, change not in the store; ";
  // Whole snapshots are compared, so a change in a table the row does not name is found too.
  if (answer == 0 && after != before) problem += "answered 0, store changed; ";
  // A line is asked for only when a fault was met and the row is one that logs.
  if (answer == 0 && !logged && met && row.logs) problem += "answered 0 without an ErrorLog line; ";
  // Rows that work in steps may leave part of the change, but then a log line is required.
  if (answer == -1 && !changed && row.steps && !logged) problem += "left rows without an ErrorLog line; ";
  // Functions that answer nothing and are not in steps have two good outcomes: the whole change,
  // or no change with a log line. A partial change is wrong even when it was logged.
  if (answer == -1 && !changed && !row.steps && (after != before || (!logged && row.logs)))
    problem += after != before ? "left a partial change; " : "changed nothing without an ErrorLog line; ";
  // Holds for the run that ends each series. If a call makes seven writes, N = 1 to 7 meet the
  // fault and N = 8 does not, so that run must succeed. It also proves that the row works at all.
  if (!met && answer != 1 && !(answer == -1 && changed)) problem += "failed without a fault; ";
  if (!problem.empty()) {
    // Added once, after all the findings: the answer, the differing lines and up to four log lines
    // written since the count was taken.
    problem += "answer " + std::to_string(answer) + difference(before, after);
    std::vector<std::string> log = log_lines();
    for (std::size_t i = lines; i < log.size() && i < lines + 4; ++i) problem += "\n  log: " + log[i];
  }
}

void FaultMatrixTest::run_matrix(const std::vector<std::string>& families) {
  // Said openly in the output, because the allocation kind is then skipped and the totals are
  // smaller.
  if (!fault::allocations_wrapped()) std::printf("fault matrix: SQLite's allocator could not be wrapped\n");
  auto started = platform::monotonic_ms();
  long pairs = 0;
  int problems = 0;
  // Series that reached their cap while still meeting the fault. Points beyond the cap were not
  // tried, so they are listed at the end.
  std::vector<std::string> capped;
  const char* only = std::getenv("ZIRIZ_FAULT_ROWS");  // a part of the names of the rows to run
  for (const Row& row : rows()) {
    if (only != nullptr && row.name.find(only) == std::string::npos) continue;
    // A row runs when its name starts with any of the families given. A new row whose name fits no
    // test's list would not run at all.
    if (std::none_of(families.begin(), families.end(), [&](const std::string& f) { return row.name.starts_with(f); }))
      continue;
    long row_pairs = 0;
    for (const Kind& kind : kKinds) {
      // The kinds outside SQLite leave op at its zero value, which says nothing about them;
      // in_sqlite is therefore tested along with it, here and in the step below.
      if (kind.op == fault::Op::kAlloc && kind.in_sqlite && !fault::allocations_wrapped()) continue;
      int n = 1;
      // Allocations are many: past the first fifty every tenth is tried.
      for (; n <= kind.cap; n += kind.op == fault::Op::kAlloc && kind.in_sqlite && n >= 50 ? 10 : 1) {
        std::string problem;
        bool met = kind.killed ? run_killed(row, kind, n, problem) : run(row, kind, n, problem);
        // Every problem is counted, but only the first forty are reported, so that one broken
        // function does not flood the output.
        if (!problem.empty() && ++problems <= 40)
          ADD_FAILURE() << row.name << " / " << kind.name << " at N=" << n << ": " << problem;
        // The call ran through without the fault, so a larger N would not meet it either. This run
        // was judged but is not counted as a pair.
        if (!met) break;
        ++row_pairs;
      }
      // Only a series that did not break off gets past the cap, so this picks out exactly those
      // cut short.
      if (n > kind.cap) capped.push_back(row.name + " / " + kind.name + " at N=" + std::to_string(kind.cap));
    }
    pairs += row_pairs;
    // The seconds run from the start of the whole matrix, not of this row.
    std::printf("fault matrix: %-32s %5ld fault points (%.1f s)\n", row.name.c_str(), row_pairs,
                static_cast<double>(platform::monotonic_ms() - started) / 1000);
    // Shows each row as it finishes, even when the output goes to a file or a pipe.
    std::fflush(stdout);
  }
  double seconds = static_cast<double>(platform::monotonic_ms() - started) / 1000;
  std::printf("fault matrix: %ld (function, fault point) pairs tried in %.1f s, %d problems\n", pairs, seconds,
              problems);
  for (const std::string& c : capped) std::printf("fault matrix: capped %s\n", c.c_str());
}

// The tables are split by family so that the suite runs them side by side.
TEST_F(FaultMatrixTest, UsersAndRenames) { run_matrix({"dbUser"}); }
TEST_F(FaultMatrixTest, WhereaboutsGroupsSettingsAndUserIni) {
  // The space after dbStatusSet matters: it fits "dbStatusSet (whereabouts)" but not
  // dbStatusSetMark, which belongs to the test of tasks and notes.
  run_matrix({"dbStatusSet ", "dbStatusInfoSet", "dbGroup", "dbSystem", "set_user"});
}
TEST_F(FaultMatrixTest, ProvisioningOfPersonalDatabases) { run_matrix({"provisioning"}); }
// Both spellings are needed, since the rows for adding and updating are named dbSchadule and the
// one for deleting dbSchedule.
TEST_F(FaultMatrixTest, SchedulesFacilitiesAndReservations) { run_matrix({"dbSchadule", "dbSchedule", "dbRoom"}); }
TEST_F(FaultMatrixTest, AddressBookAndAddressGroups) { run_matrix({"dbAddress", "dbAddgroup"}); }
// The prefix also takes in the rows for mail folders.
TEST_F(FaultMatrixTest, Mail) { run_matrix({"dbMail"}); }
// Covers the posts and the registry of boards alike, as dbBoardGroup starts the same way.
TEST_F(FaultMatrixTest, Boards) { run_matrix({"dbBoard"}); }
TEST_F(FaultMatrixTest, TasksNotesMemosDiary) {
  // The two dbStatus rows are named in full, because a bare "dbStatus" would run the whereabouts
  // rows a second time.
  run_matrix({"dbTask", "dbStatusAppend", "dbStatusSetMark", "dbMemo", "dbDiary"});
}

}  // namespace
}  // namespace ziriz
