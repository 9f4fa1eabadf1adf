/*
 * Exercises a site with many kinds of request and later proves from the outcome that nothing
 * acknowledged was lost. A table pairs a run function, which makes one request and answers whether
 * it succeeded, with a check that looks for the result. Names and values are computed from the
 * writer number and the call number, so a check rebuilds what to expect from an Ack alone. Writer
 * processes loop in writer_main and report each call before and after it runs; check_site then
 * goes through the collected Journal and the rules that hold for the site as a whole. make_site
 * has to come first, since it adds the owners, rooms and board that the operations use.
 */
#include "crash/write_ops.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "base/sjis.h"
#include "frame/data_location.h"
#include "frame/site.h"
#include "frame/store_engine.h"
#include "platform/library_path.h"
#include "site_fixture.h"
#include "users/password_scrambler.h"
#include "ziriz.h"

namespace ziriz::load {
namespace {

namespace fs = std::filesystem;

// The name of change `seq` of `writer`: its own, so changes never collide
// unless an op means them to.
std::string key(const char* prefix, int writer, int seq) {
  // Writer 3, call 17 with prefix 営業 gives 営業3-17. The hyphen keeps writer 1, call 23 (1-23) apart
  // from writer 12, call 3 (12-3).
  return prefix + std::to_string(writer) + "-" + std::to_string(seq);
}

// The form the checks use: it rebuilds from the report the name the run function made, so a prefix
// changed in one has to change in the other.
std::string key(const char* prefix, const Ack& a) { return key(prefix, a.writer, a.seq); }

// One request of a request program: dbOpen, the calls, dbClose.
template <class F>
bool request(int writer, F&& calls) {
  // ErrorLog lines are matched to a writer by this user name together with the program name "load"
  // (check_after in server_faults_test.cpp), so neither can change alone.
  const std::string user = "writer" + std::to_string(writer);
  dbOpen(user.c_str(), "load");
  const bool ok = calls();
  // Reached whether or not the calls succeeded. Several run functions return early with a listing
  // still open and leave the closing to this line.
  dbClose();
  return ok;
}

// A look-up of the checking process: the calls with the listing they open
// closed afterwards, the connections kept for the next one (check_site ends
// with dbClose).
template <class F>
bool look_up(F&& calls) {
  // Only the group, user and system listings are closed here; a look-up through another family has
  // to close its own before its lambda returns.
  dbOpen("checker", "check");
  const bool ok = calls();
  dbGroupClose();
  dbUserClose();
  dbSystemClose();
  return ok;
}

// ---- Groups ------------------------------------------------------------------

// The group named `name`, read through a listing of its own.
bool find_group(const std::string& name, DB_GROUP& g) {
  return look_up([&] { return dbGroupOpen() == 1 && dbGroupFind(name.c_str(), &g) == 1; });
}

// The call number is stored as the level too, so the check proves the content of the row and not
// just that the name exists.
bool group_append(int w, int i) {
  return request(w, [&] { return dbGroupOpen() == 1 && dbGroupAppend(key("営業", w, i).c_str(), i) == 1; });
}

bool group_append_check(const Ack& a, const Journal&) {
  DB_GROUP g;
  return find_group(key("営業", a), g) && g.level == a.seq;
}

// Writers race for a few common names: each is added by one of them only.
std::string common_group(int seq) { return "共有" + std::to_string(seq % 4); }

// The level tells who won the name: writer 3, call 6 asks for 共有2 with level 300006. Later askers
// for 共有2 are refused, which the soak accepts for this operation. The levels stay distinct while a
// writer makes fewer than 100000 calls.
bool group_common(int w, int i) {
  return request(w, [&] { return dbGroupOpen() == 1 && dbGroupAppend(common_group(i).c_str(), w * 100000 + i) == 1; });
}

bool group_common_check(const Ack& a, const Journal&) {
  DB_GROUP g;
  return find_group(common_group(a.seq), g) && g.level == a.writer * 100000 + a.seq;
}

bool group_update(int w, int i) {
  // The group is added with level 0 and updated to i + 1, which is at least 1. A lost update
  // therefore shows as level 0 even for call 0.
  return request(w, [&] {
    const std::string name = key("課", w, i);
    DB_GROUP g;
    if (dbGroupOpen() != 1 || dbGroupAppend(name.c_str(), 0) != 1 || dbGroupFind(name.c_str(), &g) != 1) return false;
    g.level = i + 1;
    return dbGroupUpdate(&g) == 1;
  });
}

bool group_update_check(const Ack& a, const Journal&) {
  DB_GROUP g;
  return find_group(key("課", a), g) && g.level == a.seq + 1;
}

// The group is added and deleted within one request, so an acknowledged call means the name has to
// be absent afterwards.
bool group_delete(int w, int i) {
  return request(w, [&] {
    const std::string name = key("廃止", w, i);
    return dbGroupOpen() == 1 && dbGroupAppend(name.c_str(), i) == 1 && dbGroupDelete(name.c_str()) == 1;
  });
}

bool group_delete_check(const Ack& a, const Journal&) {
  DB_GROUP g;
  return !find_group(key("廃止", a), g);
}

// Reads to the end and discards the rows. The request counts as answered once the listing opens,
// so an empty listing is no refusal.
bool list_groups(int w, int) {
  return request(w, [] {
    DB_GROUP g;
    if (dbGroupOpen() != 1) return false;
    while (dbGroupGet(&g) == 1) {
    }
    return true;
  });
}

// ---- Users -----------------------------------------------------------------------

// The ordinary user named `name`, read through a listing of its own.
bool find_user(const std::string& name, DB_USER& u) {
  return look_up([&] { return dbUserOpen(nullptr, name.c_str(), nullptr) == 1 && dbUserGet(&u, 0) == 1; });
}

DB_USER& user_record() {
  // One object for the whole process, and not cleared between uses: a second read overwrites what
  // an earlier caller still refers to.
  static DB_USER u;  // large: kept off the stack
  return u;
}

// Leaves the user listing open, so callers that go on to other user calls close it first. The
// fields follow from i: call 5 gives password pw5, admin 1 and level 5, which user_append_check
// compares.
bool append_user(const std::string& name, int i) {
  const std::string password = "pw" + std::to_string(i);
  return dbUserOpen(nullptr, name.c_str(), nullptr) == 1 &&
         dbUserAppend(name.c_str(), "えいぎょう", password.c_str(), i % 2, i) == 1;
}

bool user_append(int w, int i) { return request(w, [&] { return append_user(key("社員", w, i), i); }); }

bool user_append_check(const Ack& a, const Journal&) {
  DB_USER& u = user_record();
  return find_user(key("社員", a), u) && std::strcmp(u.reading, "えいぎょう") == 0 &&
         u.password == "pw" + std::to_string(a.seq) && u.admin == a.seq % 2 && u.level == a.seq;
}

// Encoded as Shift-JIS, the second byte of 表 is 0x5C, the backslash, so this value also takes that
// byte through the store.
std::string memo_of(int seq) { return "外出メモ 表示" + std::to_string(seq); }

bool user_update(int w, int i) {
  return request(w, [&] {
    const std::string name = key("係員", w, i);
    DB_USER& u = user_record();
    if (!append_user(name, i)) return false;
    // The listing of the append is closed and a new one opened, so the record changed below is the
    // stored row read back, with its other fields filled in.
    dbUserClose();
    if (dbUserOpen(nullptr, name.c_str(), nullptr) != 1 || dbUserGet(&u, 0) != 1) return false;
    std::snprintf(u.memo, sizeof u.memo, "%s", memo_of(i).c_str());
    // Differs from the level i given at the append, so a row left as first added fails the check.
    u.level = i + 7;
    return dbUserUpdate(name.c_str(), &u) == 1;
  });
}

bool user_update_check(const Ack& a, const Journal&) {
  DB_USER& u = user_record();
  return find_user(key("係員", a), u) && u.memo == memo_of(a.seq) && u.level == a.seq + 7;
}

bool user_delete(int w, int i) {
  return request(w, [&] {
    const std::string name = key("退職", w, i);
    // The comma operator closes the listing of the append before the delete and yields the
    // delete's result. These deletes are the ones deletion_count compares with the site's counter.
    return append_user(name, i) && (dbUserClose(), dbUserDelete(name.c_str()) == 1);
  });
}

bool user_delete_check(const Ack& a, const Journal&) { return !find_user(key("退職", a), user_record()); }

std::string renamed_value(int seq) { return "値" + std::to_string(seq); }

// ---- Memos (a personal family: the owner's PersonalDatabase is made on first use)

DB_MEMO& memo_record() {
  // Not cleared here, unlike schedule_record: append_memo zeroes it before filling it in, and
  // has_memo only reads into it.
  static DB_MEMO m;  // large: kept off the stack
  return m;
}

// Makes no dbOpen itself, so it has to run inside a request. The message is derived from the
// title, which lets has_memo verify both fields from the title alone.
bool append_memo(const std::string& owner, const std::string& title) {
  DB_MEMO& m = memo_record();
  std::memset(&m, 0, sizeof m);
  std::snprintf(m.title, sizeof m.title, "%s", title.c_str());
  std::snprintf(m.message, sizeof m.message, "本文 %s", title.c_str());
  const bool stored = dbMemoOpen(owner.c_str(), 0) == 1 && dbMemoAppend(&m) == 1;
  dbMemoClose();
  return stored;
}

// True when the owner has a memo of that title (and its message). Ends the
// request: the process keeps a connection per database until dbClose, and a
// check of every renamed user's memo would otherwise hold thousands of files.
bool has_memo(const std::string& owner, const std::string& title) {
  return request(0, [&] {
    DB_MEMO& m = memo_record();
    bool found = false;
    // The test of found comes first, so the loop stops at the match without reading another row
    // over it.
    if (dbMemoOpen(owner.c_str(), 0) == 1)
      while (!found && dbMemoGet(&m, 1) == 1) found = m.title == title && m.message == "本文 " + title;
    dbMemoClose();
    return found;
  });
}

// The user each writer keeps its memos under (make_site adds them).
constexpr int kMemoOwners = 16;
// Writers 16 apart share an owner: 16 maps to 書記0 again. With more than 16 writers the whereabouts
// check, which counts on one writer per owner, would no longer hold.
std::string memo_owner(int writer) { return "書記" + std::to_string(writer % kMemoOwners); }

bool memo_append(int w, int i) { return request(w, [&] { return append_memo(memo_owner(w), key("題", w, i)); }); }

bool memo_append_check(const Ack& a, const Journal&) { return has_memo(memo_owner(a.writer), key("題", a)); }

// A user with settings and a memo, renamed: the row, user.ini and the
// PersonalDatabase move together.
bool user_rename(int w, int i) {
  return request(w, [&] {
    const std::string old_name = key("旧姓", w, i), new_name = key("新姓", w, i);
    // The order matters: the settings and the memo have to exist under the old name before the
    // rename, or there would be nothing for it to move. The comma expression only puts the close
    // into the chain, and a failed step ends the chain as a refusal.
    return append_user(old_name, i) && (dbUserClose(), true) &&
           set_user_info(old_name.c_str(), "Kept", renamed_value(i).c_str()) == 1 &&
           append_memo(old_name, renamed_value(i)) &&
           dbUserNameChange(old_name.c_str(), new_name.c_str(), nullptr) == 1;
  });
}

bool user_rename_check(const Ack& a, const Journal&) {
  const std::string new_name = key("新姓", a);
  // Both halves are needed: a row under the new name with the old one still there would be a copy,
  // not a rename.
  if (!find_user(new_name, user_record()) || find_user(key("旧姓", a), user_record())) return false;
  const char* kept = get_user_info(new_name.c_str(), "Kept");
  // The returned pointer is compared before has_memo runs, so it is not used after the dbClose
  // that has_memo makes.
  return kept != nullptr && kept == renamed_value(a.seq) && has_memo(new_name, renamed_value(a.seq));
}

bool list_users(int w, int) {
  return request(w, [] {
    if (dbUserOpen(nullptr, nullptr, "*") != 1) return false;
    while (dbUserGet(&user_record(), 1) == 1) {
    }
    // The answer is ignored because the user exists only if writer 0 happened to make a user
    // append as its call 1.
    dbUserIsAdmin("社員0-1");
    return true;
  });
}

// ---- System settings --------------------------------------------------------------

std::string pop3_of(int w, int i) { return key("pop", w, i) + ".example.jp"; }

bool system_update(int w, int i) {
  // Both server names carry the same writer and call number. A row mixed from two updates would
  // hold two different pairs, which the check notices.
  return request(w, [&] {
    DB_SYSTEM s{};
    std::snprintf(s.pop3Server, sizeof s.pop3Server, "%s", pop3_of(w, i).c_str());
    std::snprintf(s.smtpServer, sizeof s.smtpServer, "smtp%d-%d", w, i);
    return dbSystemOpen() == 1 && dbSystemUpdate(&s) == 1;
  });
}

// Last writer wins: the row holds a value some writer wrote, and not one
// whose call had ended before this acknowledged call began.
bool system_update_check(const Ack& a, const Journal& journal) {
  DB_SYSTEM s{};
  // Other writers may have overwritten the acknowledged value rightfully, so the check asks which
  // call wrote the row now there and whether that call could have come last.
  if (!look_up([&] { return dbSystemOpen() == 1 && dbSystemGet(&s) == 1; })) return false;
  int w = -1, i = -1;
  // The row make_site stores reads smtp0--1 and parses as writer 0, call -1. No writer reports
  // such a call, so the search below finds nothing and the check fails: an acknowledged update has
  // to have replaced that row.
  if (std::sscanf(s.smtpServer, "smtp%d-%d", &w, &i) != 2 || s.pop3Server != pop3_of(w, i)) return false;
  const Ack* last = journal.find(Ack::kBegun, a.op, w, i);
  if (last == nullptr) return false;
  const Ack* ended = journal.find(Ack::kDone, a.op, w, i);
  // A refused call also counts as ended, since its value is evidently in the row. A call with no
  // end record belongs to a writer that died in it and could have stored at any later moment, so
  // it is accepted.
  if (ended == nullptr) ended = journal.find(Ack::kRefused, a.op, w, i);
  // If this call ran from 100 to 200, a stored value whose call ended at 90 is a lost update,
  // while one that ended at 150 or 300 may have been written after it.
  return ended == nullptr || ended->ended_ns >= a.begun_ns;
}

bool read_system(int w, int) {
  return request(w, [] {
    DB_SYSTEM s;
    // The result of the read is discarded: the request counts as answered once the settings open.
    return dbSystemOpen() == 1 && (dbSystemGet(&s), true);
  });
}

// ---- Settings files (user.ini) --------------------------------------------------

std::string own_settings(int writer) { return "設定" + std::to_string(writer); }
// Shared by all writers with a key for each call, so an update that rewrote the file from an
// outdated copy would show as another writer's missing key.
constexpr const char* kCommonSettings = "共有設定";

bool user_info_own(int w, int i) {
  return request(w, [&] {
    // The file is already the writer's own, so the writer part of the key is fixed at 0: writer 3,
    // call 8 sets K0-8 to 値8 for 設定3.
    return set_user_info(own_settings(w).c_str(), key("K", 0, i).c_str(), renamed_value(i).c_str()) == 1;
  });
}

bool user_info_own_check(const Ack& a, const Journal&) {
  const char* v = get_user_info(own_settings(a.writer).c_str(), key("K", 0, a.seq).c_str());
  return v != nullptr && v == renamed_value(a.seq);
}

bool user_ninfo_own(int w, int i) {
  // Calls 0 and 1 give -5 and -2, so negative numbers are covered too. The check reads the number
  // back as text.
  return request(w, [&] { return set_user_ninfo(own_settings(w).c_str(), key("N", 0, i).c_str(), 3 * i - 5) == 1; });
}

bool user_ninfo_own_check(const Ack& a, const Journal&) {
  const char* v = get_user_info(own_settings(a.writer).c_str(), key("N", 0, a.seq).c_str());
  return v != nullptr && v == std::to_string(3 * a.seq - 5);
}

// Writers of different keys of one user.ini.
bool user_info_common(int w, int i) {
  return request(w, [&] { return set_user_info(kCommonSettings, key("W", w, i).c_str(), renamed_value(i).c_str()) == 1; });
}

bool user_info_common_check(const Ack& a, const Journal&) {
  const char* v = get_user_info(kCommonSettings, key("W", a).c_str());
  return v != nullptr && v == renamed_value(a.seq);
}

bool read_user_info(int w, int i) {
  return request(w, [&] {
    // Asks for the key of the call half way back (call 9 asks for K0-4). It exists only if that
    // call was a set_user_info, so the answer is ignored.
    get_user_info(own_settings(w).c_str(), key("K", 0, i / 2).c_str());
    return true;
  });
}

// ---- Site rules ------------------------------------------------------------------

std::string duplicate_group_names(const Journal&) {
  // Counts the names in their folded form, so two spellings that fold to the same text are
  // duplicates although their bytes differ. Like the other rules, it returns an empty string when
  // the rule holds.
  std::map<std::string, int> seen;
  look_up([&] {
    DB_GROUP g;
    if (dbGroupOpen() != 1) return false;
    while (dbGroupGet(&g) == 1) {
      std::string folded;
      fold_text(g.name, folded);
      ++seen[folded];
    }
    return true;
  });
  for (const auto& [name, n] : seen)
    if (n > 1) return std::to_string(n) + " groups named " + name;
  return {};
}

std::string half_done_renames(const Journal&) {
  DB_USER& u = user_record();
  // The look-up opens the User table, and that gives an interrupted rename its chance to finish
  // before rename_leftovers looks for the intent file.
  return find_user("--icl--", u) ? "a user row named --icl--" : "";
}

// After the look-ups (the User table's open finishes an interrupted rename):
// no rename is left unfinished. (Temporary files of writes killed half way,
// settings files and first copies of a PersonalDatabase, may stay; they are
// never taken for the real file.)
std::string rename_leftovers(const Journal&) {
  return fs::exists(data_folder() + ".rename.intent") ? "an unfinished rename's intent" : "";
}

std::string settings_rows(const Journal&) {
  // No row at all passes as well: this rule is only about a second row, and a missing one is
  // caught by system_update_check once an update was acknowledged.
  const std::size_t rows = testing::Stored().count(u8"システム");
  return rows <= 1 ? "" : std::to_string(rows) + " settings rows";
}

// Every acknowledged user delete was counted, and no more deletes than began.
std::string deletion_count(const Journal& journal) {
  // The text has to match the entry in write_ops. For an unknown name op_index gives -1, both
  // counts become 0 and any counted delete is reported.
  const int op = op_index("user delete");
  const int counted = std::stoi(testing::Stored().first("Version", u8"削除数"));
  // A writer that died in a delete leaves it begun without an answer, and it may have been counted
  // or not. With 10 begun and 8 acknowledged, a counter of 8, 9 or 10 is right.
  if (counted < journal.done(op) || counted > journal.begun(op))
    return "deletion counter " + std::to_string(counted) + " for " + std::to_string(journal.done(op)) +
           " acknowledged and " + std::to_string(journal.begun(op)) + " begun deletes";
  return {};
}

}  // namespace

// ---- Schedules with a facility reservation, board posts, phone notes

constexpr const char* kOwnRoom = "会議室A";   // each writer's slots its own
constexpr const char* kSharedRoom = "会議室B";  // every writer wants the same slots
constexpr const char* kBoard = "お知らせ";

DB_SCHEDULE& schedule_record() {
  static DB_SCHEDULE s;  // large: not on the stack
  // Cleared at every call, so a second call wipes what the first reference still shows. Call it
  // once per use and keep the reference.
  std::memset(&s, 0, sizeof s);
  return s;
}

// A half-hour slot on one time line from 2031-01-01 00:00, as a broken-down time.
DB_TM slot_time(int64_t slot, int minutes_in) {
  std::tm t{};
  t.tm_year = 131;
  t.tm_mday = 1;
  // The whole offset goes into the minutes and timegm carries it over: slot 50 is 1500 minutes,
  // which becomes 2031-01-02 01:00. Working in UTC avoids hours skipped or repeated by summer
  // time. The product has to fit an int, which limits slots to about 71 million.
  t.tm_min = static_cast<int>(slot * 30 + minutes_in);
  t.tm_isdst = -1;
  std::time_t when = timegm(&t);
  gmtime_r(&when, &t);
  return DB_TM{0, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, 0, 0, 0};
}

// Books `room` for the slot with a schedule of `subject`; true when the
// schedule was stored with its reservation (a schedule whose room was taken
// is stored without one).
bool book(const char* room, int64_t slot, const std::string& subject) {
  DB_SCHEDULE& s = schedule_record();
  std::snprintf(s.subject, sizeof s.subject, "%s", subject.c_str());
  std::snprintf(s.owner, sizeof s.owner, "%s", "予約係");
  std::snprintf(s.facility, sizeof s.facility, "%s", room);
  s.start = slot_time(slot, 0);
  // Slots run from :00 to :29 and from :30 to :59, so neighbours do not meet even if the end
  // minute counts as taken.
  s.end = slot_time(slot, 29);
  // The append answers the new schedule's ID; whether the room came with it
  // the stored schedule tells.
  int32_t link = 0;
  const int id = dbSchaduleOpenID(0) == 1 ? dbSchaduleAppend(&s, &link) : 0;
  // The schedule is opened again by its ID and read over s, so reservationId comes from the stored
  // row and not from the record passed in.
  const bool reserved = id > 0 && dbSchaduleOpenID(id) == 1 && dbSchaduleGet(&s, 0) == 1 && s.reservationId > 0;
  dbSchaduleClose();
  return reserved;
}

// True when a schedule of that subject holds a reservation of `room`.
bool booked(const char* room, const std::string& subject) {
  return look_up([&] {
    bool found = false;
    DB_SCHEDULE& s = schedule_record();
    // The bookings of all writers have this one owner, so the search goes through all of them and
    // relies on the subject to tell one call from another.
    if (dbSchaduleOpen("予約係", nullptr) == 1)
      while (!found && dbSchaduleGet(&s, 1) == 1)
        found = s.subject == subject && s.reservationId > 0 && std::strcmp(s.facility, room) == 0;
    dbSchaduleClose();
    return found;
  });
}

bool own_booking(int w, int i) {
  // Each writer has a range of 100000 slots: writer 2, call 7 books slot 200007. The ranges stay
  // apart while a writer makes fewer calls than that, so a refusal here is not a matter of
  // competition.
  return request(w, [&] { return book(kOwnRoom, int64_t(w) * 100000 + i, key("打合せ", w, i)); });
}

bool own_booking_check(const Ack& a, const Journal&) { return booked(kOwnRoom, key("打合せ", a)); }

// Every writer asks for slot `seq` of the shared room: at most one gets it.
bool contended_booking(int w, int i) { return request(w, [&] { return book(kSharedRoom, i, key("会議", w, i)); }); }

// Runs for acknowledged calls only, so a writer that lost the slot, and whose schedule was stored
// without the room, is not expected to hold it.
bool contended_booking_check(const Ack& a, const Journal&) { return booked(kSharedRoom, key("会議", a)); }

// No minute of a facility is reserved twice.
std::string overlapping_reservations(const Journal&) {
  std::string found;
  look_up([&] {
    for (const char* room : {kOwnRoom, kSharedRoom}) {
      static DB_ROOM r;
      std::vector<std::pair<int64_t, int64_t>> spans;  // first and past-last minute
      if (dbRoomOpen(room, nullptr, 0) == 1)
        while (dbRoomGet(&r, 1) == 1) {
          std::tm t{};
          t.tm_year = r.start.tm_year, t.tm_mon = r.start.tm_mon, t.tm_mday = r.start.tm_mday;
          t.tm_hour = r.start.tm_hour, t.tm_min = r.start.tm_min;
          int64_t first = timegm(&t) / 60;
          // The end is exclusive: 30 minutes from minute 600 gives 600 to 630, so a booking that
          // starts at 630 is fine and one at 629 overlaps.
          spans.emplace_back(first, first + r.minutes);
        }
      dbRoomClose();
      // Once sorted by start, comparing neighbours is enough: if a span overlaps a later one, it
      // also overlaps the one right after it.
      std::sort(spans.begin(), spans.end());
      for (std::size_t k = 1; k < spans.size(); ++k)
        if (spans[k].first < spans[k - 1].second) found += std::string(room) + " twice at minute " + std::to_string(spans[k].first) + "; ";
    }
    return true;
  });
  return found;
}

DB_BOARD& board_record() {
  static DB_BOARD b;
  std::memset(&b, 0, sizeof b);
  return b;
}

bool board_post(int w, int i) {
  return request(w, [&] {
    DB_BOARD& b = board_record();
    std::snprintf(b.title, sizeof b.title, "%s", key("告知", w, i).c_str());
    std::snprintf(b.senderName, sizeof b.senderName, "writer%d", w);
    std::snprintf(b.message, sizeof b.message, "本文 %d", i);
    bool stored = dbBoardOpen(kBoard, 0) == 1 && dbBoardAppend(&b) == 1;
    dbBoardClose();
    return stored;
  });
}

bool board_post_check(const Ack& a, const Journal&) {
  return look_up([&] {
    bool found = false;
    DB_BOARD& b = board_record();
    const std::string title = key("告知", a);
    if (dbBoardOpen(kBoard, 0) == 1)
      while (!found && dbBoardGet(&b, 1) == 1) found = title == b.title && b.message == "本文 " + std::to_string(a.seq);
    dbBoardClose();
    return found;
  });
}

DB_STATUS& note_record() {
  static DB_STATUS n;
  std::memset(&n, 0, sizeof n);
  return n;
}

bool phone_note(int w, int i) {
  return request(w, [&] {
    DB_STATUS& n = note_record();
    std::snprintf(n.callback, sizeof n.callback, "%s", key("折返し", w, i).c_str());
    std::snprintf(n.takenBy, sizeof n.takenBy, "writer%d", w);
    std::snprintf(n.memo, sizeof n.memo, "電話 %d", i);
    // The note goes to the next writer's owner, and writer 15 wraps round to 書記0. The check has to
    // use the same + 1.
    bool stored = dbStatusOpen(memo_owner(w + 1).c_str(), 0) == 1 && dbStatusAppend(&n) == 1;
    dbStatusClose();
    return stored;
  });
}

bool phone_note_check(const Ack& a, const Journal&) {
  return look_up([&] {
    bool found = false;
    DB_STATUS& n = note_record();
    const std::string callback = key("折返し", a);
    if (dbStatusOpen(memo_owner(a.writer + 1).c_str(), 0) == 1)
      while (!found && dbStatusGet(&n, 1) == 1) found = callback == n.callback;
    dbStatusClose();
    return found;
  });
}

// ---- Address book, mail, tasks, diary, whereabouts
// Each writer keeps these under its own user (memo_owner(w): one per writer
// of the soak), so that no two writers change the same row.

bool address_append(int w, int i) {
  return request(w, [&] {
    static DB_ADDRESS a;
    std::memset(&a, 0, sizeof a);
    const std::string owner = memo_owner(w);
    std::snprintf(a.owner, sizeof a.owner, "%s", owner.c_str());
    std::snprintf(a.surname, sizeof a.surname, "%s", key("姓", w, i).c_str());
    std::snprintf(a.surnameReading, sizeof a.surnameReading, "ｶﾜ");
    std::snprintf(a.company, sizeof a.company, "商事%d", i);
    bool stored = dbAddressOpen(owner.c_str(), 0, nullptr, 0, 0) == 1 && dbAddressAppend(&a) == 1;
    dbAddressClose();
    return stored;
  });
}

bool address_append_check(const Ack& ack, const Journal&) {
  return look_up([&] {
    static DB_ADDRESS a;
    const std::string owner = memo_owner(ack.writer);
    const std::string surname = key("姓", ack);
    // The find moves to the row and the get with 0 reads it in place, so the order of the chain
    // matters. The surname is compared again on the record that came back.
    bool found = dbAddressOpen(owner.c_str(), 0, nullptr, 0, 0) == 1 &&
                 dbAddressFind(owner.c_str(), nullptr, surname.c_str(), nullptr, nullptr) == 1 &&
                 dbAddressGet(&a, 0) == 1 && surname == a.surname && a.company == "商事" + std::to_string(ack.seq);
    dbAddressClose();
    return found;
  });
}

constexpr const char* kInbox = "受信トレイ";

DB_MAIL& mail_record() {
  static DB_MAIL m;  // large: not on the stack
  std::memset(&m, 0, sizeof m);
  return m;
}

bool mail_append(int w, int i) {
  return request(w, [&] {
    DB_MAIL& m = mail_record();
    std::snprintf(m.folder, sizeof m.folder, "%s", kInbox);
    std::snprintf(m.title, sizeof m.title, "%s", key("件名", w, i).c_str());
    // The check opens the folder by this ID, for example <m3-17@load>, and reads a single mail
    // instead of searching the folder.
    std::snprintf(m.msgId, sizeof m.msgId, "<%s@load>", key("m", w, i).c_str());
    std::snprintf(m.message, sizeof m.message, "本文 %d", i);
    // Any positive answer counts as stored here, where most other appends are tested for exactly
    // 1.
    bool stored = dbMailOpen(memo_owner(w).c_str(), kInbox, nullptr, nullptr) == 1 && dbMailAppend(&m) > 0;
    dbMailClose();
    return stored;
  });
}

bool mail_append_check(const Ack& a, const Journal&) {
  return look_up([&] {
    DB_MAIL& m = mail_record();
    const std::string msgid = "<" + key("m", a) + "@load>";
    bool found = dbMailOpen(memo_owner(a.writer).c_str(), kInbox, msgid.c_str(), nullptr) == 1 && dbMailGet(&m, 0) == 1 &&
                 m.title == key("件名", a) && m.message == "本文 " + std::to_string(a.seq);
    dbMailClose();
    return found;
  });
}

bool mail_folder_append(int w, int i) {
  return request(w, [&] {
    bool stored = dbMailFolderOpen(memo_owner(w).c_str()) == 1 && dbMailFolderAppend(key("箱", w, i).c_str()) == 1;
    dbMailFolderClose();
    return stored;
  });
}

bool mail_folder_append_check(const Ack& a, const Journal&) {
  return look_up([&] {
    // The get is given no size, so the buffer has to be large enough for the longest folder name
    // it can write.
    char name[256];
    bool found = false;
    if (dbMailFolderOpen(memo_owner(a.writer).c_str()) == 1)
      while (!found && dbMailFolderGet(name) == 1) found = key("箱", a) == name;
    dbMailFolderClose();
    return found;
  });
}

DB_TASK& task_record() {
  static DB_TASK t;
  std::memset(&t, 0, sizeof t);
  return t;
}

bool task_append(int w, int i) {
  return request(w, [&] {
    DB_TASK& t = task_record();
    const std::string owner = memo_owner(w);
    std::snprintf(t.title, sizeof t.title, "%s", key("用件", w, i).c_str());
    std::snprintf(t.owner, sizeof t.owner, "%s", owner.c_str());
    // The check passes the same text when it opens the task listing, so the two have to be changed
    // together.
    std::snprintf(t.category, sizeof t.category, "負荷");
    t.dueDate = slot_time(i, 0);
    bool stored = dbTaskOpen(owner.c_str(), nullptr, 0) == 1 && dbTaskAppend(&t) == 1;
    dbTaskClose();
    return stored;
  });
}

bool task_append_check(const Ack& a, const Journal&) {
  return look_up([&] {
    DB_TASK& t = task_record();
    bool found = false;
    if (dbTaskOpen(memo_owner(a.writer).c_str(), "負荷", 0) == 1)
      while (!found && dbTaskGet(&t, 1) == 1) found = key("用件", a) == t.title;
    dbTaskClose();
    return found;
  });
}

DB_DIARY& diary_record() {
  static DB_DIARY d;
  std::memset(&d, 0, sizeof d);
  return d;
}

bool diary_append(int w, int i) {
  return request(w, [&] {
    DB_DIARY& d = diary_record();
    std::snprintf(d.title, sizeof d.title, "%s", key("日記", w, i).c_str());
    std::snprintf(d.text, sizeof d.text, "晴れ %d", i);
    // Dates advance by half an hour per call, so calls 0 to 47 fall on one day. The title, not the
    // date, identifies an entry.
    d.date = slot_time(i, 0);
    bool stored = dbDiaryOpen(memo_owner(w).c_str(), nullptr) == 1 && dbDiaryAppend(&d) == 1;
    dbDiaryClose();
    return stored;
  });
}

// Ends the request, as has_memo does: every owner's PersonalDatabase.
bool diary_append_check(const Ack& a, const Journal&) {
  return request(0, [&] {
    DB_DIARY& d = diary_record();
    bool found = false;
    if (dbDiaryOpen(memo_owner(a.writer).c_str(), nullptr) == 1)
      while (!found && dbDiaryGet(&d, 1) == 1) found = key("日記", a) == d.title && d.text == "晴れ " + std::to_string(a.seq);
    dbDiaryClose();
    return found;
  });
}

bool whereabouts_set(int w, int i) {
  return request(w, [&] {
    static DB_STATUSINFO s;
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.state, sizeof s.state, "外出");
    std::snprintf(s.destination, sizeof s.destination, "%s", key("客先", w, i).c_str());
    std::snprintf(s.outMemo, sizeof s.outMemo, "戻り %d", i);
    // The call number is in the destination, the memo and the return time, so a record put
    // together from two calls is detected.
    s.returnTime = i;
    return dbStatusInfoSet(memo_owner(w).c_str(), &s) == 1;
  });
}

// Only writer w sets its user's whereabouts, one call after another: the
// stored call is the acknowledged one or a later one of the same writer.
bool whereabouts_set_check(const Ack& a, const Journal& journal) {
  static DB_STATUSINFO s;
  if (!look_up([&] { return dbStatusInfoGet(memo_owner(a.writer).c_str(), &s) == 1; })) return false;
  int w = -1, i = -1;
  const std::string prefix = "客先";
  // Skips the prefix by its length in bytes and reads the writer and call number after it.
  if (std::sscanf(s.destination + prefix.size(), "%d-%d", &w, &i) != 2) return false;
  // After an acknowledged call 5 of writer 3, a stored 3-9 is right if call 9 was begun, even if
  // it never answered; a stored 3-4 means call 5 was lost.
  return w == a.writer && i >= a.seq && s.returnTime == i && s.outMemo == "戻り " + std::to_string(i) &&
         journal.find(Ack::kBegun, a.op, w, i) != nullptr;
}

const std::vector<WriteOp>& write_ops() {
  // The position in this table is the operation number in the mixes, in each Ack and in
  // Journal::key_of, which has room for 256. The names matter as well: the tests and
  // deletion_count select operations by name or by prefix. A null check marks a read, which leaves
  // nothing to verify.
  static const std::vector<WriteOp> ops{
      {"group append", group_append, group_append_check},
      {"group append common name", group_common, group_common_check},
      {"group update", group_update, group_update_check},
      {"group delete", group_delete, group_delete_check},
      {"user append", user_append, user_append_check},
      {"user update", user_update, user_update_check},
      {"user delete", user_delete, user_delete_check},
      {"user rename", user_rename, user_rename_check},
      {"system update", system_update, system_update_check},
      {"set_user_info", user_info_own, user_info_own_check},
      {"set_user_ninfo", user_ninfo_own, user_ninfo_own_check},
      {"memo append", memo_append, memo_append_check},
      {"schedule with its own room", own_booking, own_booking_check},
      {"schedule with a contended room", contended_booking, contended_booking_check},
      {"board post", board_post, board_post_check},
      {"phone note", phone_note, phone_note_check},
      {"address append", address_append, address_append_check},
      {"mail append", mail_append, mail_append_check},
      {"mail folder append", mail_folder_append, mail_folder_append_check},
      {"task append", task_append, task_append_check},
      {"diary append", diary_append, diary_append_check},
      {"whereabouts set", whereabouts_set, whereabouts_set_check},
      {"set_user_info common file", user_info_common, user_info_common_check},
      {"list groups", list_groups, nullptr},
      {"list users", list_users, nullptr},
      {"read system", read_system, nullptr},
      {"get_user_info", read_user_info, nullptr},
  };
  return ops;
}

const std::vector<SiteRule>& site_rules() {
  static const std::vector<SiteRule> rules{
      {"group names are unique", duplicate_group_names},
      {"no half-done rename", half_done_renames},
      {"no unfinished rename", rename_leftovers},
      {"one settings row", settings_rows},
      {"deletions counted", deletion_count},
      {"no facility minute reserved twice", overlapping_reservations},
  };
  return rules;
}

int op_index(const char* name) {
  const auto& ops = write_ops();
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (std::strcmp(ops[i].name, name) == 0) return static_cast<int>(i);
  // Callers that use the result as an index have to pass a name that is in the table.
  return -1;
}

uint64_t Journal::key_of(int kind, int op, int writer, int seq) {
  // Packs the four numbers into separate bit fields: kind 1, op 2, writer 3, seq 4 gives
  // 0x0000000400030201. Writers from 65536 or operations from 256 on would be cut off and could
  // collide with others.
  return uint64_t(uint32_t(seq)) << 32 | uint64_t(writer & 0xFFFF) << 16 | uint64_t(op & 0xFF) << 8 | uint64_t(kind & 0xFF);
}

void Journal::add(const Ack& a) {
  // The size before the push is the position the record is about to get, so this line has to come
  // first.
  index_.emplace(key_of(a.kind, a.op, a.writer, a.seq), records_.size());
  records_.push_back(a);
}

const Ack* Journal::find(Ack::Kind kind, int op, int writer, int seq) const {
  const auto it = index_.find(key_of(kind, op, writer, seq));
  return it == index_.end() ? nullptr : &records_[it->second];
}

int Journal::done(int op) const {
  int n = 0;
  for (const Ack& a : records_) n += a.kind == Ack::kDone && a.op == op;
  return n;
}

int Journal::begun(int op) const {
  int n = 0;
  for (const Ack& a : records_) n += a.kind == Ack::kBegun && a.op == op;
  return n;
}

std::vector<Finding> check_site(const Journal& journal, int& checked) {
  std::vector<Finding> findings;
  checked = 0;
  const auto& ops = write_ops();
  for (const Ack& a : journal.records()) {
    // Only an acknowledged call is a promise. A refused call, or one cut off before its answer,
    // may have left its change or not, so neither is checked here.
    if (a.kind != Ack::kDone || ops[a.op].check == nullptr) continue;
    ++checked;
    if (!ops[a.op].check(a, journal))
      findings.push_back({std::string(ops[a.op].name) + " " + std::to_string(a.writer) + "-" + std::to_string(a.seq) +
                              " acknowledged, not there",
                          ops[a.op].awaiting});
  }
  // The rules follow the look-ups on purpose, since rename_leftovers expects the User table to
  // have been opened before it runs.
  for (const SiteRule& rule : site_rules())
    if (std::string v = rule.violation(journal); !v.empty())
      findings.push_back({std::string(rule.name) + ": " + v, rule.awaiting});
  dbClose();
  return findings;
}

bool make_site(const std::string& folder) {
  // The site of the engine the suite runs on (ZIRIZ_TEST_STORE); a server
  // database of an earlier site goes first.
  testing::drop_test_database();
  // The engine's settings have to be in ziriz.conf before the site is provisioned. The file also
  // holds a key, hence a mode that lets only its owner read it.
  if (testing::test_store() != "sqlite") {
    const std::string lines = testing::test_store_lines();
    if (lines.empty() || !platform::make_folder(folder + "data") ||
        !platform::replace_file(folder + "ziriz.conf", lines + "PasswordScrambleKey=0123456789abcdefghij\n", 0600))
      return false;
  }
  // An empty answer means success; any text is the reason for a failure.
  if (!provision_site(folder).empty()) return false;
  // The db calls that follow work on the library folder set here, so this has to come before the
  // first row is added.
  platform::set_library_folder(folder);
  forget_password_key();
  // An office has its settings row (writers change it, none adds it) and the
  // users the memos are kept for.
  bool seeded = system_update(0, -1);
  for (int w = 0; w < kMemoOwners; ++w) seeded = seeded && request(0, [&] { return append_user(memo_owner(w), w); });
  // The two rooms, and a board that keeps every post of a run.
  seeded = seeded && request(0, [] {
    bool ok = dbRoomListOpen() == 1 && dbRoomListAppend(kOwnRoom, 1) == 1 && dbRoomListAppend(kSharedRoom, 1) == 1;
    dbRoomListClose();
    ok = ok && dbBoardGroupOpen() == 1 && dbBoardGroupAppend(kBoard, 1) == 1;
    dbBoardGroupClose();
    return ok && set_user_info((std::string("\\Board\\") + kBoard).c_str(), "Board\\MaxCount", "1000000") == 1;
  });
  // The tests fork their writers after this returns, and a database connection, whether of SQLite
  // or libpq, must not be carried into a forked process.
  close_store();
  return seeded;
}

std::string integrity_of(const std::string& folder) {
  std::error_code ec;
  // The presence of the main database file tells which kind of engine the site uses. The calls
  // with an error code make a missing path a plain "no" instead of an exception.
  if (!fs::exists(folder + "data/ziriz.d", ec)) {
    // A site whose engine keeps no files: the engine's own check of every
    // database.
    std::vector<store::DatabaseName> names{store::DatabaseName::shared(), store::DatabaseName::personal_template()};
    for (const std::string& owner : store_engine().personal_owners()) names.push_back(store::DatabaseName::personal(owner));
    close_store();
    std::string failed;
    for (const store::DatabaseName& name : names)
      for (const std::string& problem : testing::check_database(folder + "data/", name))
        failed += testing::where(folder + "data/", name) + ": " + problem + "\n";
    return failed;
  }
  std::vector<std::string> files{folder + "data/ziriz.d", folder + "data/ziriz.u"};
  // A folder that was never made gives an empty iteration, and an owner without a database file is
  // passed over.
  for (const char* owners : {"data/USER", "data/Board"})
    for (const auto& owner : fs::directory_iterator(folder + owners, ec))
      if (fs::exists(owner.path() / "ziriz.u", ec)) files.push_back((owner.path() / "ziriz.u").string());
  std::string failed;
  // SQLite answers a sound file with the single word ok; anything else is the list of problems. An
  // empty result overall means every file passed.
  for (const std::string& file : files)
    if (std::string result = testing::query(file, "PRAGMA integrity_check"); result != "ok")
      failed += file + ": " + result + "\n";
  return failed;
}

namespace {

int64_t now_ns() {
  timespec t;
  // The monotonic clock is common to the processes of one machine, so the times of different
  // writers can be compared, as system_update_check does.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

bool stopped(int stop_fd) {
  pollfd p{stop_fd, POLLIN, 0};
  // The timeout of 0 makes this a look without waiting. A closed write end is reported by poll
  // even though only POLLIN is asked for, and a failed poll counts as not stopped.
  return poll(&p, 1, 0) > 0;  // readable only at its end: the parent closed it
}

void report(int fd, const Ack& a) {
  // The record goes through the pipe as raw bytes, so Ack has to stay a plain struct without
  // pointers. A write this small to a pipe is not split, and a failure ends the writer with a
  // status that LoadRun::finish counts as abnormal.
  if (write(fd, &a, sizeof a) != sizeof a) _exit(3);
}

}  // namespace

void writer_main(int writer, unsigned seed, const std::vector<int>& mix, int report_fd, int stop_fd, long max_calls,
                 long warm_up) {
  std::mt19937 random(seed);
  const auto& ops = write_ops();
  auto stats = [&](int32_t at) {
    // A figures record reuses the fields of an Ack: seq holds the number of cycles, begun_ns the
    // open files and ended_ns the resident KiB. Its own kind keeps it out of the counts of calls.
    report(report_fd, Ack{Ack::kStats, 0, writer, at, open_files(), resident_kib()});
  };
  long seq = 0;
  // A negative max_calls would end the loop before the first call, so "no limit" has to arrive
  // here as a very large number. The stop pipe is looked at between calls, so a request under way
  // is always completed first.
  for (; seq < max_calls && !stopped(stop_fd); ++seq) {
    // Taken between two requests, when the last one has made its dbClose, so both sets of figures
    // describe the same state. A writer that stops before the warm-up is over reports only the
    // final set.
    if (writer == 0 && seq == warm_up) stats(static_cast<int32_t>(seq));
    const int op = mix[random() % mix.size()];
    Ack a{Ack::kBegun, op, writer, static_cast<int32_t>(seq), now_ns(), 0};
    // Sent before the call runs, so a writer killed in the middle leaves a begun record without an
    // end. deletion_count and system_update_check depend on that.
    report(report_fd, a);
    const bool ok = ops[op].run(writer, a.seq);
    a.ended_ns = now_ns();
    a.kind = ok ? Ack::kDone : Ack::kRefused;
    // The same record goes out again with its start time kept, so the end report alone gives the
    // whole time span of the call.
    report(report_fd, a);
  }
  if (writer == 0) stats(static_cast<int32_t>(seq));
  // Ends the forked process without running the exit handlers or flushing the stdio buffers it
  // inherited from the test process, whose pending output would otherwise appear twice.
  _exit(0);
}

int64_t open_files() {
  std::error_code ec;
  int64_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  // If the folder cannot be read, the result is -1.
  return n - 1;  // the iterator's own
}

int64_t resident_kib() {
  long size = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // The second number in statm counts pages: with pages of 4096 bytes, 2500 pages are 10000 KiB.
  // An unreadable file gives 0.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace ziriz::load
