// The exported calls of the address book, address groups, schedules, facility
// reservations and lists, tasks, memos, diary, phone notes, whereabouts, mail
// folders, mail and boards, driven as a request program drives them: an input
// is a run of calls in any order, with owners, texts and whole caller records
// taken from its bytes (Shift-JIS and random bytes, fixed-width fields left
// unterminated). Owners are a few users and a board made at the start of
// every input, and random texts: unknown names, path-like names ("../x",
// "a/b", "\Board\..\x"), which the library must refuse cleanly. No call may
// crash or trip a sanitizer, and:
// - a record stored with an answer of 1 (address entry, schedule,
//   reservation, task, memo, diary entry, note, whereabouts, mail) reads back
//   through a fresh open holding what was written, cut to its field;
// - an id an append returns (schedule, mail) opens that record;
// - a reservation added with an answer of 1 (directly, or as the link of a
//   schedule) makes dbIsRoomOK refuse its first minute; a reservation linked
//   by a schedule clashes with no other one unless reservations were added
//   or changed without the clash test in the same input;
// - a record erased or deleted with an answer of 1 no longer opens by its id
//   (address entry, schedule, reservation, task, memo, board post);
// - a name added with an answer of 1 (mail folder, facility, board) is
//   listed and a second add answers 0; a name removed with an answer of 1 is
//   no longer found;
// - an address entry of one user that is not public, and a schedule of one
//   user, are not listed for another user;
// - an address entry found with an answer of 1 is current and matches the
//   texts it was looked up by;
// - a read mark or keyword count stored with an answer of 1 reads back
//   (mail, board posts); a facility renamed with an answer of 1 is listed;
// - a listing open never changes what the table holds, whatever its sort
//   text or condition, and a task sort text with a statement's punctuation
//   in it (; ' " ( ) =) is refused;
// - nothing appears in the site folder or the data folder beside what was
//   there: owner names never leave the owners' folders.
// Each input starts on empty shared tables and no owner folders, with the
// users "taro" and "hanako", the board "news" and the facilities "会議室"
// and "Room-B".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/sjis.h"
#include "frame/broken_time.h"
#include "frame/data_location.h"
#include "frame/record_fields.h"
#include "frame/store_engine.h"
#include "fuzz/checks/api_check.h"
#include "fuzz/checks/check.h"
#include "store/collation.h"
#include "ziriz.h"

namespace ziriz::fuzz {
namespace families_detail {

using api_detail::Choices;
using api_detail::expect_same;

// ---- Texts and fields ---------------------------------------------------------

// A zero-terminated text: mostly one of the names that matter here (the
// fixed owners and facilities, path-like owners, fixed folder names, sort
// texts and conditions), else bytes of the input up to its first NUL.
inline std::string pick_text(Choices& in) {
  // With 33 entries, first bytes 0 to 65 pick a name and each name has two values: 2 and 35 both
  // give "news". Adding or removing an entry changes the modulus and so what existing inputs mean.
  static const char* const kNames[] = {
      "taro", "hanako", "news", "\\Board\\news", "\\board\\NEWS", "TARO", "", "../x", "a/b", "..",
      "\\Board\\x", "\\Board\\..\\..\\x", "..\\x", "_Common_", "会議室", "Room-B", "受信トレイ", "削除済み",
      "消去待ち", "送信トレイ", "表示", "ﾃｽﾄ", "nobody", "2001/8/15", "8/15/2001", "ID ASC",
      "タイトル DESC, ID ASC", "ID; DROP TABLE x", "件名 = \"taro\"", "開始 >= #8/15/2001#", "所有者 IS NULL",
      "\\Board\\", "."};
  const uint8_t pick = in.byte();
  if (pick < 2 * std::size(kNames)) return kNames[pick % std::size(kNames)];
  // A first byte of 255 asks for 255 bytes, the other values above 65 for 40, so that some texts
  // are longer than the narrower record fields.
  std::string s = in.bytes(pick == 0xFF ? 255 : 40);
  // When there is no NUL, find gives npos and the whole text stays. The cut matters because the
  // exported calls see the text through c_str(): without it the string compared afterwards would
  // hold bytes the library never got.
  return s.substr(0, s.find('\0'));
}

// Fills a fixed-width field: a terminated text, the whole field of one byte
// or of input bytes (unterminated), or nothing.
inline void fill_text(Choices& in, char* field, std::size_t size) {
  // The four ways are equally likely over the byte's values; 0 and 3 leave a terminated field, 1
  // an unterminated one, and 2 depends on the bytes drawn.
  switch (in.byte() % 4) {
    case 0: {
      const std::string s = pick_text(in);
      // One byte is kept for the terminator, so size must be at least 1. The cut goes by bytes and
      // may split a double-byte character. For "hanako" in an 8-byte field, 6 bytes are copied,
      // the NUL goes to index 6 and index 7 keeps what it held before.
      const std::size_t n = std::min(s.size(), size - 1);
      std::memcpy(field, s.data(), n);
      field[n] = '\0';
      break;
    }
    case 1:
      // Setting the lowest bit keeps the fill byte from being zero (0x40 becomes 0x41), so the
      // field has no terminator at all.
      std::memset(field, in.byte() | 1, size);
      break;
    case 2: {
      const std::string s = in.bytes(255);
      // A short run of input bytes is repeated until the field is full: "ab" in a 5-byte field
      // gives "ababa". The test for an empty string keeps the modulus from being zero. NULs in the
      // bytes are kept, so such a text may also end early.
      for (std::size_t i = 0; i < size; ++i) field[i] = s.empty() ? 'x' : s[i % s.size()];
      break;
    }
    default:
      std::memset(field, 0, size);
  }
}

// A number: whole, small, or small and negative.
inline int32_t pick_number(Choices& in) {
  // Both draws are made before the case is chosen, so a number takes the same two draws from the
  // input whichever range it ends up in.
  const uint8_t how = in.byte();
  const int32_t n = in.number();
  if (how < 64) return n;
  // Going through unsigned keeps the remainder from being negative: -1 becomes 4294967295, and
  // that modulo 64 is 63.
  if (how < 224) return static_cast<int32_t>(static_cast<uint32_t>(n) % 64);
  // Gives 0, -1, -2 or -3. Several calls are driven with -1 for the current record, so these small
  // values matter more than large negative ones.
  return -static_cast<int32_t>(static_cast<uint32_t>(n) % 4);
}

// A calendar date and time of day from three bytes (years 2000 to 2003,
// seconds 0), or the raw numbers of a broken-down time.
inline void fill_date(Choices& in, DB_TM& t) {
  if (in.byte() < 200) {
    // Declarators in one declaration are initialised from left to right, so the three bytes are
    // drawn in a fixed order.
    const int a = in.byte(), b = in.byte(), c = in.byte();
    // The day stops at 28 so that it exists in any month. With a = 200, b = 7, c = 61 the minute
    // is 61 / 24 % 4 * 15 = 30, the hour 13, the day 200 % 28 + 1 = 5, the month index 7 and the
    // year 100 + 3: 5 August 2003, 13:30.
    t = DB_TM{0, c / 24 % 4 * 15, c % 24, a % 28 + 1, b % 12, 100 + a / 64, 0, 0, 0};
  } else {
    // These numbers need not form a calendar date. The fields of t not listed here keep their
    // values, so t must be initialised before the call.
    for (int32_t* f : {&t.tm_sec, &t.tm_min, &t.tm_hour, &t.tm_mday, &t.tm_mon, &t.tm_year}) *f = pick_number(in);
  }
}

// A text argument, or NULL now and then.
inline const char* maybe(const std::string& s, bool null) { return null ? nullptr : s.c_str(); }

// Where a text field lies in a record.
struct TextSlot {
  // Both are in bytes, and size is the whole array with its terminator, so at most size - 1 bytes
  // of text can come back from the store.
  std::size_t offset, size;
};

// The length is bounded by the field, so an unterminated field ends at its own width instead of
// running into the next one. The view points into the record: it changes when the record is read
// into again and must not outlive it.
inline std::string_view text_at(const void* rec, const TextSlot& f) {
  const char* p = static_cast<const char*>(rec) + f.offset;
  return {p, ::strnlen(p, f.size)};
}

// The read field holds the written one cut to the field's width minus one
// byte without splitting a double-byte character.
inline void expect_slot(std::string_view what, const void* read, const void* wrote, const TextSlot& f) {
  // Only the written side is cut; the text read back is compared whole. A field of 8 bytes filled
  // with eight "A" must read back as seven, and six single-byte characters followed by a
  // double-byte one as just the six.
  std::string_view w = cut_at_char(text_at(wrote, f), f.size - 1);
  // The offset goes into the label because a slot carries no name; it tells which field of the
  // record differed.
  expect_same(std::string(what) + " at " + std::to_string(f.offset), text_at(read, f), w);
}

// Both pointers must be records of the type the slots were taken from, as the same offsets are
// applied to each.
inline void expect_slots(std::string_view what, const void* read, const void* wrote,
                         const std::vector<TextSlot>& slots) {
  for (const TextSlot& f : slots) expect_slot(what, read, wrote, f);
}

// A date read back after a write of `wrote`: the same six fields, or the
// marks of no value for a time that is no calendar date.
inline void expect_date(std::string_view what, const DB_TM& r, const DB_TM& wrote) {
  // The odd values for month and year are -1 once turned into calendar numbers: -2 + 1 and -1901 +
  // 1900.
  const DB_TM none{-1, -1, -1, -1, -2, -1901, 0, 0, 0};
  // write_broken_time decides what counts as a calendar date here, so the expectation follows the
  // store's own conversion and not a second set of rules.
  const DB_TM& e = write_broken_time(wrote).has_value() ? wrote : none;
  // The remaining members of DB_TM are left out: fill_date sets them to 0 for a calendar date, and
  // nothing here relies on what a read puts in them.
  if (r.tm_sec != e.tm_sec || r.tm_min != e.tm_min || r.tm_hour != e.tm_hour || r.tm_mday != e.tm_mday ||
      r.tm_mon != e.tm_mon || r.tm_year != e.tm_year)
    fail_check(std::string(what) + " changed on its way through the store");
}

// What a caller record offers to the calls that change it: its text fields
// and its int32 fields (dates among them).
struct Shape {
  // change_record numbers the fields as one run, texts first, then numbers, then dates. A new
  // entry therefore shifts which field a given input byte changes.
  std::vector<TextSlot> texts;
  // An int32 is copied over each of these offsets, so a member of another width must not be
  // listed.
  std::vector<std::size_t> numbers;
  // Each is the offset of a whole DB_TM, which fill_date changes as one value.
  std::vector<std::size_t> dates;
};

// Offset and width come from the type itself, so the slots follow a change of the record's layout.
// An array element such as users[0] works too: sizeof then gives the width of that one element.
#define ZIRIZ_TEXT(type, f) TextSlot{offsetof(type, f), sizeof(type::f)}
// Used for dates as well as for numbers, since both lists hold bare offsets.
#define ZIRIZ_NUMBER(type, f) offsetof(type, f)

inline const Shape& address_shape() {
  using R = DB_ADDRESS;
  // Built on the first call and kept for the life of the process, so the returned reference may be
  // held. Title and the readings can be changed here, yet they are not compared after a store:
  // address_kept_texts leaves them out.
  static const Shape s{
      {ZIRIZ_TEXT(R, owner), ZIRIZ_TEXT(R, group), ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, reading),
       ZIRIZ_TEXT(R, surname), ZIRIZ_TEXT(R, surnameReading), ZIRIZ_TEXT(R, givenName),
       ZIRIZ_TEXT(R, givenNameReading), ZIRIZ_TEXT(R, company), ZIRIZ_TEXT(R, companyPhone1),
       ZIRIZ_TEXT(R, companyMail), ZIRIZ_TEXT(R, companyHomePage), ZIRIZ_TEXT(R, companyPostcode),
       ZIRIZ_TEXT(R, companyStreet), ZIRIZ_TEXT(R, homeMail), ZIRIZ_TEXT(R, homeStreet), ZIRIZ_TEXT(R, remarks)},
      {ZIRIZ_NUMBER(R, id), ZIRIZ_NUMBER(R, level), ZIRIZ_NUMBER(R, isPublic)},
      {}};
  return s;
}

// The address fields a store writes as they are (title and readings are
// derived).
inline const std::vector<TextSlot>& address_kept_texts() {
  using R = DB_ADDRESS;
  // Used for the comparison after a store, while address_shape is used for changing the record. A
  // field the library derives or rewrites must stay out, or a correct store would be reported as a
  // failure.
  static const std::vector<TextSlot> s{
      ZIRIZ_TEXT(R, owner),          ZIRIZ_TEXT(R, group),           ZIRIZ_TEXT(R, surname),
      ZIRIZ_TEXT(R, givenName),      ZIRIZ_TEXT(R, company),         ZIRIZ_TEXT(R, companyPhone1),
      ZIRIZ_TEXT(R, companyMail),    ZIRIZ_TEXT(R, companyHomePage), ZIRIZ_TEXT(R, companyPostcode),
      ZIRIZ_TEXT(R, companyStreet),  ZIRIZ_TEXT(R, homeMail),        ZIRIZ_TEXT(R, homeStreet),
      ZIRIZ_TEXT(R, remarks)};
  return s;
}

inline const Shape& schedule_shape() {
  using R = DB_SCHEDULE;
  // reservationId is among the numbers a caller may set to anything, but check_schedule expects
  // the link that the call hands out, not the value set here.
  static const Shape s{
      {ZIRIZ_TEXT(R, subject), ZIRIZ_TEXT(R, owner), ZIRIZ_TEXT(R, place), ZIRIZ_TEXT(R, facility),
       ZIRIZ_TEXT(R, priority), ZIRIZ_TEXT(R, comment)},
      {ZIRIZ_NUMBER(R, id), ZIRIZ_NUMBER(R, allDay), ZIRIZ_NUMBER(R, published), ZIRIZ_NUMBER(R, alarm),
       ZIRIZ_NUMBER(R, repetition), ZIRIZ_NUMBER(R, repetitionKind), ZIRIZ_NUMBER(R, reservationId)},
      {ZIRIZ_NUMBER(R, start), ZIRIZ_NUMBER(R, end), ZIRIZ_NUMBER(R, repetitionStart),
       ZIRIZ_NUMBER(R, repetitionEnd)}};
  return s;
}

inline const std::vector<TextSlot>& schedule_kept_texts() {
  using R = DB_SCHEDULE;
  // The facility is missing on purpose: check_schedule compares it only when the store took a
  // reservation.
  static const std::vector<TextSlot> s{ZIRIZ_TEXT(R, subject), ZIRIZ_TEXT(R, owner), ZIRIZ_TEXT(R, place),
                                       ZIRIZ_TEXT(R, priority), ZIRIZ_TEXT(R, comment)};
  return s;
}

inline const Shape& room_shape() {
  using R = DB_ROOM;
  // Three entries stand for the whole users array: 0, 1 and 99. Changing one entry leaves the
  // others empty or as they were, so lists with gaps occur.
  static const Shape s{
      {ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, facility), ZIRIZ_TEXT(R, reserver), ZIRIZ_TEXT(R, users[0]),
       ZIRIZ_TEXT(R, users[1]), ZIRIZ_TEXT(R, users[99]), ZIRIZ_TEXT(R, remarks)},
      {ZIRIZ_NUMBER(R, id), ZIRIZ_NUMBER(R, minutes), ZIRIZ_NUMBER(R, alarm), ZIRIZ_NUMBER(R, people)},
      {ZIRIZ_NUMBER(R, start)}};
  return s;
}

inline const std::vector<TextSlot>& room_kept_texts() {
  using R = DB_ROOM;
  // The users entries are changed through room_shape but not compared after a store.
  static const std::vector<TextSlot> s{ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, facility), ZIRIZ_TEXT(R, reserver),
                                       ZIRIZ_TEXT(R, remarks)};
  return s;
}

inline const Shape& task_shape() {
  using R = DB_TASK;
  // check_task compares this whole text list, so a text added here must also come back from the
  // store as it was written.
  static const Shape s{{ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, owner), ZIRIZ_TEXT(R, requester),
                        ZIRIZ_TEXT(R, progress), ZIRIZ_TEXT(R, priority), ZIRIZ_TEXT(R, category),
                        ZIRIZ_TEXT(R, remarks)},
                       {ZIRIZ_NUMBER(R, id)},
                       {ZIRIZ_NUMBER(R, startDate), ZIRIZ_NUMBER(R, dueDate)}};
  return s;
}

inline const Shape& memo_shape() {
  using R = DB_MEMO;
  // The registrant is a text a caller can set, but memo_kept_texts does not expect it back.
  static const Shape s{{ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, registrant), ZIRIZ_TEXT(R, attachment),
                        ZIRIZ_TEXT(R, message)},
                       {ZIRIZ_NUMBER(R, id)},
                       {ZIRIZ_NUMBER(R, registeredAt)}};
  return s;
}

inline const std::vector<TextSlot>& memo_kept_texts() {
  using R = DB_MEMO;
  static const std::vector<TextSlot> s{ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, attachment), ZIRIZ_TEXT(R, message)};
  return s;
}

inline const Shape& diary_shape() {
  using R = DB_DIARY;
  // The text list serves twice, for changing the record and for the comparison in check_diary.
  static const Shape s{{ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, occasion), ZIRIZ_TEXT(R, weather),
                        ZIRIZ_TEXT(R, attachment), ZIRIZ_TEXT(R, text)},
                       {ZIRIZ_NUMBER(R, id), ZIRIZ_NUMBER(R, temperature)},
                       {ZIRIZ_NUMBER(R, date)}};
  return s;
}

inline const Shape& status_shape() {
  using R = DB_STATUS;
  // status_append expects each of these texts back, so a field the library fills in itself would
  // not belong here.
  static const Shape s{{ZIRIZ_TEXT(R, callback), ZIRIZ_TEXT(R, takenBy), ZIRIZ_TEXT(R, memo)},
                       {ZIRIZ_NUMBER(R, id), ZIRIZ_NUMBER(R, read)},
                       {ZIRIZ_NUMBER(R, takenAt)}};
  return s;
}

inline const Shape& whereabouts_shape() {
  using R = DB_STATUSINFO;
  // whereabouts_info compares these texts after storing a whole record; whereabouts_set, which
  // passes single texts, has its own rules for blanks.
  static const Shape s{{ZIRIZ_TEXT(R, state), ZIRIZ_TEXT(R, destination), ZIRIZ_TEXT(R, contact),
                        ZIRIZ_TEXT(R, outMemo)},
                       {ZIRIZ_NUMBER(R, returnTime)},
                       {ZIRIZ_NUMBER(R, returnAt)}};
  return s;
}

inline const Shape& mail_shape() {
  using R = DB_MAIL;
  // check_mail compares the texts. Of the numbers it compares the id and the comment source, and
  // it leaves the dates, read mark and keyword values alone.
  static const Shape s{
      {ZIRIZ_TEXT(R, folder), ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, senderName), ZIRIZ_TEXT(R, senderAddress),
       ZIRIZ_TEXT(R, to), ZIRIZ_TEXT(R, cc), ZIRIZ_TEXT(R, bcc), ZIRIZ_TEXT(R, msgId), ZIRIZ_TEXT(R, header),
       ZIRIZ_TEXT(R, message)},
      {ZIRIZ_NUMBER(R, id), ZIRIZ_NUMBER(R, commentSourceId), ZIRIZ_NUMBER(R, read),
       ZIRIZ_NUMBER(R, keywordCount), ZIRIZ_NUMBER(R, keywordPoints)},
      {ZIRIZ_NUMBER(R, date), ZIRIZ_NUMBER(R, readDate)}};
  return s;
}

inline const Shape& board_shape() {
  using R = DB_BOARD;
  // Only used for changing the record: board_append checks that the board lists some post, not
  // what the post holds.
  static const Shape s{{ZIRIZ_TEXT(R, title), ZIRIZ_TEXT(R, senderName), ZIRIZ_TEXT(R, folder),
                        ZIRIZ_TEXT(R, senderAddress), ZIRIZ_TEXT(R, msgId), ZIRIZ_TEXT(R, message)},
                       {ZIRIZ_NUMBER(R, id), ZIRIZ_NUMBER(R, commentSourceId), ZIRIZ_NUMBER(R, keywordCount),
                        ZIRIZ_NUMBER(R, keywordPoints)},
                       {ZIRIZ_NUMBER(R, date)}};
  return s;
}

#undef ZIRIZ_TEXT
#undef ZIRIZ_NUMBER

// Changes one field of `rec` as the input says.
inline void change_record(Choices& in, void* rec, const Shape& shape) {
  // The offsets of the shape count bytes, so the record is addressed through a char pointer.
  char* base = static_cast<char*>(rec);
  const uint8_t which = in.byte();
  const std::size_t texts = shape.texts.size(), numbers = shape.numbers.size();
  const std::size_t all = texts + numbers + shape.dates.size();
  // The shape must have at least one field, or the modulus is zero. For a task there are 7 texts,
  // 1 number and 2 dates, 10 in all: byte 3 changes the progress text, 7 the id, 8 the start date,
  // and 17 the id again.
  const std::size_t i = which % all;
  if (i < texts) {
    fill_text(in, base + shape.texts[i].offset, shape.texts[i].size);
  } else if (i < texts + numbers) {
    const int32_t n = pick_number(in);
    // Copied by bytes, as the record is only known as raw memory here.
    std::memcpy(base + shape.numbers[i - texts], &n, sizeof n);
  } else {
    DB_TM t;
    // The present date is read first because fill_date, when it draws raw numbers, replaces six
    // members and leaves the others as they are.
    std::memcpy(&t, base + shape.dates[i - texts - numbers], sizeof t);
    fill_date(in, t);
    std::memcpy(base + shape.dates[i - texts - numbers], &t, sizeof t);
  }
}

// ---- The store's own view -------------------------------------------------------

// The values of the ID column of every row of `table` in database `db`;
// empty when the database does not exist.
inline std::set<int64_t> stored_ids(const char* table, const store::DatabaseName& db) {
  const store::TableDef& t = store::table_def(table);
  const int column = t.column_index(u8"ID");
  store::Engine& engine = store_engine();
  // Asked before connecting, so that an owner whose database was not made yet simply has no ids.
  if (!engine.exists(db)) return {};
  store::Connection& c = engine.connect(db);
  // A set drops duplicates: a new row that reuses an id does not make it grow, and new_id then
  // reports 0 new rows.
  std::set<int64_t> ids;
  // The query has no condition, so the count covers the whole table, whatever listing the session
  // has open.
  for (int64_t row : c.select_ids(store::Query{&t, nullptr, {}}, nullptr)) {
    std::vector<store::Value> v;
    // A row that cannot be fetched, or whose ID is not an integer, is left out and does not stop
    // the walk.
    if (!c.fetch_row(t, row, v)) continue;
    if (const auto* n = std::get_if<int64_t>(&v[column])) ids.insert(*n);
  }
  return ids;
}

// The one id of `after` that `before` lacks; fails unless there is exactly one.
inline int32_t new_id(std::string_view what, const std::set<int64_t>& before, const std::set<int64_t>& after) {
  std::vector<int64_t> added;
  // set_difference needs both ranges sorted, which std::set gives.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  // Both tests are needed. Going from {1, 2} to {1, 3} shows one added id, but 2 + 1 is not 2, so
  // a call that also lost a row is caught.
  if (added.size() != 1 || before.size() + 1 != after.size())
    fail_check(std::string(what) + " answered 1 with " + std::to_string(added.size()) + " new rows, " +
               std::to_string(after.size()) + " rows after " + std::to_string(before.size()));
  // This counts on fail_check not returning, since added may be empty when the test above fails.
  return static_cast<int32_t>(added.front());
}

// The shared tables that start_afresh empties. Table names go to the store as UTF-8 literals,
// while the exported calls are given plain literals. A shared table that inputs can write to
// belongs in this list, or its rows carry over into the next input.
inline const char* const kSharedTables[] = {u8"ユーザー情報", u8"グループ一覧", u8"システム", u8"アドレス帳",
                                             u8"スケジュール", u8"設備予約", u8"設備名一覧", u8"タスク"};

// The names in a folder.
inline std::set<std::string> folder_names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // With the error code, a folder that is missing or cannot be opened gives an empty set and not
  // an exception. Only the direct entries are taken, not what lies deeper.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// A name in `now` that is not in `before`, does not continue one of them (a
// database's journal beside it) and is no lock file of the library's (".x.lock",
// made on first use); empty when there is none.
inline std::string stray_name(const std::set<std::string>& before, const std::set<std::string>& now) {
  // The set is walked in sorted order, so the first stray name in that order is the one reported.
  for (const std::string& name : now) {
    if (before.count(name)) continue;
    // The length test asks for at least one character between the leading dot and ".lock":
    // ".x.lock" has 7 characters and passes, "..lock" has 6 and does not.
    if (name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".lock") == 0) continue;
    bool beside = false;
    // rfind with position 0 tests for a prefix: with "a.db" known, "a.db-journal" is accepted. An
    // empty known name is ruled out because it would be a prefix of any name.
    for (const std::string& known : before) beside = beside || (name.rfind(known, 0) == 0 && !known.empty());
    if (!beside) return name;
  }
  return {};
}

// Empty shared tables, no owner folders, no open cursor, then the fixed
// users, board and facilities.
inline void start_afresh() {
  // check_families leaves a request open at its end, so the one from the previous input is closed
  // before a new one starts.
  dbClose();
  dbOpen("taro", "families_fuzzer");
  std::error_code ec;
  // Only the entries inside the two folders are removed, the folders themselves stay. Errors are
  // ignored, so a folder that does not exist yet is no failure.
  for (const char* owners : {"USER", "Board"})
    for (const auto& entry : std::filesystem::directory_iterator(data_folder() + owners, ec))
      std::filesystem::remove_all(entry.path(), ec);
  store::Connection& db = store_engine().connect(store::DatabaseName::shared());
  {
    // All deletions go into one unit, ended by the commit below; the tables stay, only their rows
    // go.
    store::Connection::Unit unit(db);
    for (const char* table : kSharedTables) {
      const store::TableDef& t = store::table_def(table);
      for (int64_t id : db.select_ids(store::Query{&t, nullptr, {}}, nullptr)) db.delete_row(t, id);
    }
    unit.commit();
  }
  // Runs after the rows are deleted, so each add must answer 1 here. Any other answer is reported
  // at once, because the rest of the input would start from a state the checks do not expect.
  if (dbUserOpen(nullptr, nullptr, "*") != 1 || dbUserAppend("taro", "ﾀﾛｳ", "pw", 0, 1) != 1 || dbUserAppend("hanako", "ﾊﾅｺ", "", 1, 2) != 1)
    fail_check("the fixed users cannot be added");
  // Each of the three listings is closed after use, so the session begins without one that it did
  // not open itself.
  dbUserClose();
  if (dbBoardGroupOpen() != 1 || dbBoardGroupAppend("news", 1) != 1) fail_check("the fixed board cannot be added");
  dbBoardGroupClose();
  // The first name is the one the text table offers as a plain literal too, so inputs can reserve
  // this facility by drawing it.
  if (dbRoomListOpen() != 1 || dbRoomListAppend("会議室", 1) != 1 || dbRoomListAppend("Room-B", 2) != 1)
    fail_check("the fixed facilities cannot be added");
  dbRoomListClose();
}

// The caller records the calls change and store; large, so kept together
// off the stack.
struct Records {
  // The members must stay plain data: Session clears the whole struct with memset, and
  // change_record writes into them at byte offsets.
  DB_ADDRESS address;
  DB_SCHEDULE schedule;
  DB_ROOM room;
  DB_TASK task;
  DB_MEMO memo;
  DB_DIARY diary;
  DB_STATUS status;
  DB_STATUSINFO whereabouts;
  DB_MAIL mail;
  DB_BOARD board;
};

// The same, for what is read back.
struct ReadBack : Records {};

// ---- The session ------------------------------------------------------------------

class Session {
 public:
  // The session keeps a reference to the input, which must outlive it.
  explicit Session(Choices& in) : in_(in), rec_(new Records()), read_(new ReadBack()) {
    // Clears padding as well as members, so no byte handed to the library is uninitialised. A
    // record that no call has changed is stored with empty texts, zero numbers and zero dates.
    std::memset(rec_.get(), 0, sizeof *rec_);
    std::memset(read_.get(), 0, sizeof *read_);
  }

  // Defined after kCalls, whose entries call the methods of this class.
  void call();

  Choices& in() { return in_; }
  // The record the storing calls send. Two entries of kCalls read a memo or diary entry into it,
  // so something read from the store can be changed and stored again.
  Records& rec() { return *rec_; }
  std::string text() { return pick_text(in_); }
  bool coin() { return in_.byte() & 1; }
  int32_t number() { return pick_number(in_); }

  // ---- Address book ----
  void address_open() {
    // Arguments are drawn into variables before a call, because C++ leaves the order in which call
    // arguments are evaluated open, and the same input must give the same calls with any compiler.
    const std::string owner = text(), group = text();
    const bool no_owner = coin(), no_group = coin();
    const int32_t id = number();
    const char from = static_cast<char>(in_.byte()), to = static_cast<char>(in_.byte());
    const auto before = stored_ids(u8"アドレス帳", store::DatabaseName::shared());
    // The closure holds its own copies of the texts, and maybe() runs inside it, so the pointers
    // it passes stay valid each time it is called later.
    address_reopen_ = [=] { dbAddressOpen(maybe(owner, no_owner), id, maybe(group, no_group), from, to); };
    // After a refused open there is nothing to give back, and restore will close the family
    // instead. The other answer keeps the closure for the checks that have to borrow the cursor.
    if (dbAddressOpen(maybe(owner, no_owner), id, maybe(group, no_group), from, to) != 1) address_reopen_ = nullptr;
    // Compares the sets of ids, so added and removed rows are noticed, but not a changed value in
    // a row.
    if (stored_ids(u8"アドレス帳", store::DatabaseName::shared()) != before)
      fail_check("opening the address book changed it");
  }
  void address_move() {
    // A move may come with no listing open or past its end; the answers are ignored, as only a
    // crash or a sanitizer report would count here.
    switch (in_.byte() % 3) {
      case 0: dbAddressGet(&read_->address, coin()); break;
      case 1: dbAddressNext(); break;
      default: dbIsAddressEOF();
    }
  }
  // The entry `id` through a fresh listing of its own; false when none.
  bool read_address(int32_t id) {
    // The read runs only when the open answered 1. A second argument of 0 reads the record in
    // place, while the loops that walk a listing pass 1 to go on to the next one.
    const bool found = dbAddressOpen(nullptr, id, nullptr, 0, 0) == 1 && dbAddressGet(&read_->address, 0) == 1;
    // The fresh open took the cursor from the session's own listing. It is opened again here, on
    // both outcomes, but from its start: the position reached by earlier moves is lost.
    restore(address_reopen_, dbAddressClose);
    return found;
  }
  void check_address(int32_t id) {
    // Must run right after the store, while rec_ still holds exactly what was sent.
    if (!read_address(id)) fail_check("a stored address entry cannot be read back");
    const DB_ADDRESS& r = read_->address;
    const DB_ADDRESS& w = rec_->address;
    expect_same("address id", r.id, id);
    expect_slots("address", &r, &w, address_kept_texts());
    expect_same("address level", r.level, w.level);
    // The mark comes back as 0 or 1 whatever was written: a 7 is expected to read as 1.
    expect_same("address public mark", r.isPublic, w.isPublic != 0);
    // Another user sees an entry of its own, ownerless, common or public ones
    // only.
    const std::string owner(ziriz::field_text(w.owner));
    // Entries that others may see end the check here: those without an owner, those marked public
    // and those of "_Common_".
    if (owner.empty() || w.isPublic != 0 || store::compare_text(owner, "_Common_") == 0) return;
    // Picks whichever of the two fixed users is not the owner. Names are compared by the store's
    // collation, as equal names may differ in their bytes.
    const char* viewer = store::compare_text(owner, "taro") == 0 ? "hanako" : "taro";
    // Reads into the same record that r refers to, so r no longer shows the entry's own read-back
    // after this line.
    const bool seen = dbAddressOpen(viewer, id, nullptr, 0, 0) == 1 && dbAddressGet(&read_->address, 0) == 1;
    restore(address_reopen_, dbAddressClose);
    if (seen) fail_check("the address entry of \"" + escaped(owner) + "\" is listed for " + viewer);
  }
  void address_append() {
    // The append answers 1 and not an id, so the new entry is found by comparing the ids before
    // and after.
    const auto before = stored_ids(u8"アドレス帳", store::DatabaseName::shared());
    if (dbAddressAppend(&rec_->address) != 1) return;
    check_address(new_id("dbAddressAppend", before, stored_ids(u8"アドレス帳", store::DatabaseName::shared())));
  }
  void address_update() {
    DB_ADDRESS& current = read_->address;
    // dbAddressUpdate does not say which entry it changes, so the id of the current one is read
    // beforehand; 0 stands for none.
    const int32_t id = dbAddressGet(&current, 0) == 1 ? current.id : 0;
    if (dbAddressUpdate(&rec_->address) != 1) return;
    if (id <= 0) fail_check("dbAddressUpdate answered 1 without a current entry");
    check_address(id);
  }
  void address_find() {
    std::string t[5];
    bool null[5];
    // The comma operator fixes the order, text first and then the byte. A quarter of the byte
    // values make the argument NULL.
    for (int i = 0; i < 5; ++i) t[i] = text(), null[i] = in_.byte() < 64;
    // The first text is passed on but not compared with the result; the other four are.
    if (dbAddressFind(maybe(t[0], null[0]), maybe(t[1], null[1]), maybe(t[2], null[2]), maybe(t[3], null[3]),
                      maybe(t[4], null[4])) != 1)
      return;
    // The entry found is current and matches every text given.
    DB_ADDRESS& r = read_->address;
    if (dbAddressGet(&r, 0) != 1) fail_check("dbAddressFind answered 1, no entry is current");
    // In the order of the find's last four arguments, which is why the loop below pairs text i
    // with entry i - 1.
    const std::pair<const char*, const TextSlot> matched[] = {
        {"title", {offsetof(DB_ADDRESS, title), sizeof r.title}},
        {"surname", {offsetof(DB_ADDRESS, surname), sizeof r.surname}},
        {"given name", {offsetof(DB_ADDRESS, givenName), sizeof r.givenName}},
        {"company", {offsetof(DB_ADDRESS, company), sizeof r.company}}};
    for (int i = 1; i < 5; ++i) {
      const auto& [what, slot] = matched[i - 1];
      // NULL and empty texts are skipped. So is a text that does not fit: a field of 32 bytes
      // holds at most 31, so a text of 32 can never equal what was stored.
      if (null[i] || t[i].empty() || t[i].size() >= slot.size) continue;
      if (store::compare_text(text_at(&r, slot), t[i]) != 0)
        fail_check(std::string("dbAddressFind by ") + what + " \"" + escaped(t[i]) + "\" found \"" +
                   escaped(text_at(&r, slot)) + "\"");
    }
  }
  void address_delete() {
    int32_t id = number();
    // A random number seldom hits an existing id, so half the coin values take the id of the
    // current entry.
    if (coin() && dbAddressGet(&read_->address, 0) == 1) id = read_->address.id;
    if (dbAddressDelete(id) != 1) return;
    if (read_address(id)) fail_check("address entry " + std::to_string(id) + " deleted, still there");
  }

  // ---- Address groups ----
  void address_group_open() {
    // A refused owner leaves the earlier listing open, and its owner with it.
    const std::string owner = text();
    // The owner is remembered only on success, so that a later delete is checked against the
    // listing that is really open.
    if (dbAddgroupOpen(owner.c_str()) == 1) owner_[kAddgroup] = owner;
  }
  void address_group_move() {
    // The buffer is on the heap, where an address sanitizer notices a write behind its end.
    std::vector<char> name(256);
    // The cast gives both branches the type void, which the conditional operator needs here.
    coin() ? dbAddgroupFirst() : (void)dbAddgroupGet(name.data());
  }
  void address_group_change() {
    const std::string name = text();
    switch (in_.byte() % 3) {
      case 0: dbAddgroupAppend(name.c_str()); break;
      case 1: dbAddgroupFind(name.c_str()); break;
      default:
        // The check needs to know whose groups are listed; without a known owner an answer of 1 is
        // left unchecked.
        if (dbAddgroupDelete(name.c_str()) == 1 && owner_[kAddgroup]) {
          const std::string owner = *owner_[kAddgroup];
          // Opens the groups afresh, so the name is looked for in what was stored and not in the
          // old cursor. This listing stays open, and the owner remembered for it is still the
          // right one.
          if (dbAddgroupOpen(owner.c_str()) != 1) fail_check("the address groups of a listed owner do not open");
          if (dbAddgroupFind(name.c_str()) == 1) fail_check("address group \"" + escaped(name) + "\" removed, still there");
        }
    }
  }

  // ---- Schedules ----
  void schedule_open() {
    // Taken before the listing is opened, since the condition text may look like a statement that
    // changes rows.
    const auto before = stored_ids(u8"スケジュール", store::DatabaseName::shared());
    switch (in_.byte() % 3) {
      case 0: {
        const std::string owner = text(), condition = text();
        const bool no_owner = coin(), no_condition = coin();
        schedule_reopen_ = [=] { dbSchaduleOpen(maybe(owner, no_owner), maybe(condition, no_condition)); };
        break;
      }
      case 1: {
        const int32_t id = number();
        schedule_reopen_ = [=] { dbSchaduleOpenID(id); };
        break;
      }
      default: {
        const std::string owner = text();
        int32_t d[6];
        for (int32_t& n : d) n = number();
        // With the coin set, both ends fall in the same month and only the days differ: 5 and 7
        // become 2001 and August, for the start as well as the end. Without it, most numbers give
        // no useful period.
        if (coin()) {
          d[0] = d[3] = 2000 + d[0] % 4;
          d[1] = d[4] = d[1] % 12 + 1;
        }
        schedule_reopen_ = [=] { dbScheduleOpenDay(owner.c_str(), d[0], d[1], d[2], d[3], d[4], d[5]); };
      }
    }
    // The open goes through the closure, so that a later restore repeats exactly this call. Its
    // answer is not looked at: a refused open is kept too and is refused again when restored.
    schedule_reopen_();
    if (stored_ids(u8"スケジュール", store::DatabaseName::shared()) != before)
      fail_check("opening the schedules changed them");
  }
  void schedule_move() {
    switch (in_.byte() % 4) {
      case 0: dbSchaduleGet(&read_->schedule, coin()); break;
      case 1: dbSchaduleFirst(); break;
      case 2: dbSchaduleNext(); break;
      // May come without any find before it, or after the listing was replaced by another one.
      default: dbScheduleFindNext();
    }
  }
  void schedule_find() {
    // The arguments of all three finds are drawn before one is chosen, so each variant takes the
    // same amount of input.
    const std::string owner = text(), subject = text();
    const int32_t month = number(), day = number(), year = number();
    const bool published = coin(), all_day = coin(), no_text = coin();
    const int32_t hour = number(), minute = number();
    switch (in_.byte() % 3) {
      case 0:
        dbScheduleFindFirst(owner.c_str(), published, month, day, year, hour, minute, all_day,
                            maybe(subject, no_text));
        break;
      case 1: dbScheduleFindFirst1(maybe(owner, no_text), month, day, year); break;
      default: dbScheduleFindFirst2(maybe(owner, no_text), all_day);
    }
  }
  bool read_schedule(int32_t id) {
    // Uses the open by id, so the owner and condition of the session's listing have no influence
    // on whether the row is found.
    const bool found = dbSchaduleOpenID(id) == 1 && dbSchaduleGet(&read_->schedule, 0) == 1;
    restore(schedule_reopen_, dbSchaduleClose);
    return found;
  }
  // After a store that answered 1 with the link `reservation`.
  void check_schedule(int32_t id, int32_t reservation) {
    // rec_ must still hold the schedule just stored, and reservation is the link the call handed
    // out, or 0.
    if (!read_schedule(id)) fail_check("schedule " + std::to_string(id) + " stored, cannot be read back");
    const DB_SCHEDULE& r = read_->schedule;
    const DB_SCHEDULE& w = rec_->schedule;
    expect_same("schedule id", r.id, id);
    expect_slots("schedule", &r, &w, schedule_kept_texts());
    expect_same("schedule alarm", r.alarm, w.alarm);
    expect_same("schedule repetition", r.repetition, w.repetition);
    expect_same("schedule repetition kind", r.repetitionKind, w.repetitionKind);
    // Another user's listing holds its own schedules and those of nobody.
    const std::string owner(ziriz::field_text(w.owner));
    // A schedule without an owner is listed for anyone, so the test for another user applies only
    // to an owned one.
    if (!owner.empty()) {
      const char* viewer = store::compare_text(owner, "taro") == 0 ? "hanako" : "taro";
      bool seen = false;
      DB_SCHEDULE& other = read_->schedule;
      // Opens the other user's schedules without a condition and walks them until the id turns up
      // or the listing ends.
      if (dbSchaduleOpen(viewer, nullptr) == 1)
        while (!seen && dbSchaduleGet(&other, 1) == 1) seen = other.id == id;
      restore(schedule_reopen_, dbSchaduleClose);
      if (seen) fail_check("the schedule of \"" + escaped(owner) + "\" is listed for " + viewer);
      // The walk read into read_->schedule, the record r refers to as well. Schedule id is read
      // once more so that the facility and link compared below are its own.
      if (!read_schedule(id)) fail_check("schedule " + std::to_string(id) + " no longer reads");
    }
    // No link was handed out, so there is no reservation to check.
    if (reservation <= 0) return;
    const std::string facility(ziriz::field_text(w.facility));
    expect_same("reserved facility", ziriz::field_text(r.facility), cut_at_char(facility, sizeof w.facility - 1));
    expect_same("reservation link", r.reservationId, reservation);
    // A start that is no calendar date, or an empty facility, gives no minute to ask about.
    if (!write_broken_time(w.start) || facility.empty()) return;
    const DB_TM& s = w.start;
    // The call takes a full year and a month from 1, hence 1900 and 1 are added. It asks for one
    // minute and passes 0 as the last argument, so no reservation is left out; 0 is the answer
    // expected for a taken minute.
    if (dbIsRoomOK(facility.c_str(), s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour, s.tm_min, 1, 0) != 0)
      fail_check("schedule " + std::to_string(id) + " reserved \"" + escaped(facility) + "\", its first minute is free");
    check_reservation_alone(reservation, facility);
  }
  // A reservation a schedule took holds no minute of another one, unless
  // reservations were added or changed without the clash test.
  void check_reservation_alone(int32_t reservation, const std::string& facility) {
    // Once dbRoomAppend or dbRoomUpdate has stored something, overlapping reservations may be
    // there legitimately, and a clash proves nothing.
    if (unchecked_rooms_) return;
    DB_ROOM& r = read_->room;
    // The start and length are taken from the stored reservation, because they decide which
    // minutes it holds, not the schedule's record.
    const bool found = dbRoomOpen(nullptr, nullptr, reservation) == 1 && dbRoomGet(&r, 0) == 1;
    restore(room_reopen_, dbRoomClose);
    if (!found) fail_check("reservation " + std::to_string(reservation) + " of a schedule cannot be read");
    const DB_TM& s = r.start;
    // Asks for the whole length and passes the reservation's own id last, so that it does not
    // clash with itself; 1 means no other one overlaps.
    if (dbIsRoomOK(facility.c_str(), s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour, s.tm_min, r.minutes,
                   reservation) != 1)
      fail_check("reservation " + std::to_string(reservation) + " of \"" + escaped(facility) + "\" clashes with another");
  }
  void schedule_append() {
    // A marker for a link that was not written: if the value is still -7 after the call, it is
    // treated as 0 and the reservation checks are skipped.
    int32_t reservation = -7;
    // With the coin unset the caller passes NULL, and the schedule is then checked without its
    // link.
    const int32_t id = dbSchaduleAppend(&rec_->schedule, coin() ? &reservation : nullptr);
    if (id == 0) return;
    if (id < 0) fail_check("dbSchaduleAppend answered a negative id");
    check_schedule(id, reservation == -7 ? 0 : reservation);
  }
  void schedule_update() {
    DB_SCHEDULE& current = read_->schedule;
    // Read before the update, which changes the current row without naming it. The read fills
    // read_ only, so the record to be stored is not touched.
    const int32_t id = dbSchaduleGet(&current, 0) == 1 ? current.id : 0;
    int32_t reservation = -7;
    if (dbSchaduleUpdate(&rec_->schedule, coin() ? &reservation : nullptr) != 1) return;
    if (id <= 0) fail_check("dbSchaduleUpdate answered 1 without a current row");
    check_schedule(id, reservation == -7 ? 0 : reservation);
  }
  void schedule_delete() {
    int32_t id = number();
    if (coin() && dbSchaduleGet(&read_->schedule, 0) == 1) id = read_->schedule.id;
    // An answer of 1 is followed up only for a positive id, as only such an id can be opened
    // again.
    if (dbScheduleDelete(id) != 1 || id <= 0) return;
    if (read_schedule(id)) fail_check("schedule " + std::to_string(id) + " deleted, still there");
  }

  // ---- Facilities ----
  void room_list_open() { coin() ? (void)dbRoomListOpen() : dbRoomListClose(); }
  void room_list_get() {
    std::vector<char> name(256);
    int32_t level = 0;
    dbRoomListGet(name.data(), coin() ? &level : nullptr);
  }
  // The level of facility `name` through a fresh list; false when not listed.
  bool find_facility(const std::string& name, int32_t& level) {
    // Closes the facility list afterwards and does not give an earlier one back: this family has
    // no reopen closure, so the session's position in the list is lost.
    const bool found = dbRoomListOpen() == 1 && dbRoomListFind(name.c_str(), &level) == 1;
    dbRoomListClose();
    return found;
  }
  // The names of the facility list, through a fresh list (closed after).
  std::vector<std::string> facilities() {
    std::vector<std::string> names;
    std::vector<char> name(256);
    // The limit of 1000 names ends the walk even if the listing should never report its end.
    if (dbRoomListOpen() == 1)
      while (names.size() < 1000 && dbRoomListGet(name.data(), nullptr) == 1) names.emplace_back(name.data());
    dbRoomListClose();
    return names;
  }
  void room_list_change() {
    const std::string name = text();
    const int32_t level = number();
    int32_t read = 0;
    switch (in_.byte() % 4) {
      case 0:
        if (dbRoomListAppend(name.c_str(), level) != 1) return;
        // Looks the name up in a new list, so the name is found in the store and not in the cursor
        // that added it.
        if (!find_facility(name, read)) fail_check("facility \"" + escaped(name) + "\" added, not listed");
        expect_same("facility level", read, level);
        // find_facility has closed the list, so it must be opened again before the second add, for
        // which 0 is the expected answer.
        if (dbRoomListOpen() != 1 || dbRoomListAppend(name.c_str(), level) != 0)
          fail_check("facility \"" + escaped(name) + "\" added twice");
        break;
      case 1:
        // The lookup runs only after an answer of 1; its level result is not needed here.
        if (dbRoomListDelete(name.c_str()) == 1 && find_facility(name, read))
          fail_check("facility \"" + escaped(name) + "\" deleted, still listed");
        break;
      case 2: dbRoomListFind(name.c_str(), coin() ? &read : nullptr); break;
      default: {
        // When set, maybe() passes NULL for the name. Only the level is then given, and there is
        // no new name to look for.
        const bool keep_name = coin();
        if (dbRoomListUpdate(level, maybe(name, keep_name)) != 1 || keep_name) return;
        std::size_t same = 0;
        // Each comparison adds 0 or 1. Names are counted by the store's collation, so two
        // spellings that it holds equal count as the same facility.
        for (const std::string& listed : facilities()) same += store::compare_text(listed, name) == 0;
        if (same == 0) fail_check("facility renamed \"" + escaped(name) + "\", not listed");
        // A rename must not give a facility the name of another one, so exactly one entry may
        // match.
        if (same > 1)
          fail_check("facility renamed \"" + escaped(name) + "\", listed " + std::to_string(same) + " times");
      }
    }
  }
  void room_open() {
    const std::string facility = text();
    std::string day = text();
    if (coin()) {
      const uint8_t a = in_.byte();
      // Month, day and year from one byte: 200 gives 200 % 13 = 5, 200 % 31 + 1 = 15 and 2000, so
      // "5/15/2000". A multiple of 13 gives month 0, and 30 February can occur, so dates outside
      // the calendar are tried too.
      day = std::to_string(a % 13) + "/" + std::to_string(a % 31 + 1) + "/" + std::to_string(2000 + a % 4);
    }
    const bool no_facility = coin(), no_day = coin();
    const int32_t id = number();
    // Kept whether or not the open succeeds; restore repeats the call and gets the same kind of
    // answer.
    room_reopen_ = [=] { dbRoomOpen(maybe(facility, no_facility), maybe(day, no_day), id); };
    room_reopen_();
  }
  void room_move() {
    switch (in_.byte() % 3) {
      case 0: dbRoomGet(&read_->room, coin()); break;
      case 1: dbRoomFirst(); break;
      default: dbRoomNext();
    }
  }
  bool read_room(int32_t id) {
    // Opened by id alone, with no facility and no day, so that those filters cannot hide the row.
    const bool found = dbRoomOpen(nullptr, nullptr, id) == 1 && dbRoomGet(&read_->room, 0) == 1;
    restore(room_reopen_, dbRoomClose);
    return found;
  }
  void check_room(int32_t id) {
    // Compares against rec_->room, which must not be changed between the store and this call.
    if (!read_room(id)) fail_check("reservation " + std::to_string(id) + " stored, cannot be read back");
    const DB_ROOM& r = read_->room;
    const DB_ROOM& w = rec_->room;
    expect_same("reservation id", r.id, id);
    expect_slots("reservation", &r, &w, room_kept_texts());
    // A start that is no calendar date must come back as the marks of no value, so such a
    // reservation is checked as well.
    expect_date("reservation start", r.start, w.start);
    expect_same("reservation minutes", r.minutes, w.minutes);
    expect_same("reservation alarm", r.alarm, w.alarm);
    // A people count of 0 is not compared, so the check makes no demand on what is stored for it.
    if (w.people != 0) expect_same("reservation people", r.people, w.people);
    const std::string facility(ziriz::field_text(w.facility));
    const DB_TM& s = w.start;
    // A reservation of less than one minute, without a facility or without a real start holds no
    // minute that could be refused.
    if (w.minutes < 1 || facility.empty() || !write_broken_time(s)) return;
    if (dbIsRoomOK(facility.c_str(), s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour, s.tm_min, 1, 0) != 0)
      fail_check("reservation " + std::to_string(id) + " of \"" + escaped(facility) + "\" stored, its first minute is free");
  }
  void room_append() {
    const auto before = stored_ids(u8"設備予約", store::DatabaseName::shared());
    if (dbRoomAppend(&rec_->room) != 1) return;
    // Set before the checks and never cleared within an input: the reservation stays in the shared
    // table, so later overlaps can come from it.
    unchecked_rooms_ = true;
    check_room(new_id("dbRoomAppend", before, stored_ids(u8"設備予約", store::DatabaseName::shared())));
  }
  void room_update() {
    DB_ROOM& current = read_->room;
    // Read first because the update names no row. The id also tells afterwards whether there was a
    // row to change at all.
    const int32_t id = dbRoomGet(&current, 0) == 1 ? current.id : 0;
    if (dbRoomUpdate(&rec_->room) != 1) return;
    // An update may move a reservation onto another one, so it switches off the clash check just
    // as an append does.
    unchecked_rooms_ = true;
    if (id <= 0) fail_check("dbRoomUpdate answered 1 without a current row");
    check_room(id);
  }
  void room_delete() {
    int32_t id = number();
    if (coin() && dbRoomGet(&read_->room, 0) == 1) id = read_->room.id;
    // The deleted row is looked for by its id only when the delete answered 1.
    if (dbRoomDelete(id) == 1 && read_room(id)) fail_check("reservation " + std::to_string(id) + " deleted, still there");
  }
  void room_free() {
    const std::string facility = text();
    // Drawn in the order the call takes them: year, month, day, hour, minute, length in minutes
    // and the reservation to leave out.
    int32_t n[7];
    for (int32_t& x : n) x = number();
    // Brings the year near those fill_date makes and the month into the calendar, so that the
    // question can meet stored reservations: 5 and 7 become 2001 and August.
    if (coin()) {
      n[0] = 2000 + n[0] % 4;
      n[1] = n[1] % 12 + 1;
    }
    // One in 16 byte values passes NULL for the facility. The answer is not judged, since these
    // numbers need not describe a real moment.
    dbIsRoomOK(maybe(facility, in_.byte() < 16), n[0], n[1], n[2], n[3], n[4], n[5], n[6]);
  }

  // ---- Tasks ----
  void task_open() {
    // The sort text is drawn even when the plain open is used, and the id even when the sorted one
    // is, so both forms take the same input.
    const std::string owner = text(), category = text(), sort = text();
    const bool no_owner = coin(), no_category = coin(), ordered = coin();
    const int32_t id = number();
    const auto before = stored_ids(u8"タスク", store::DatabaseName::shared());
    // Both closures return the library's answer, which the check of the sort text below needs.
    if (ordered)
      task_reopen_ = [=] {
        return dbTaskOpenOrder(maybe(owner, no_owner), maybe(category, no_category), sort.c_str());
      };
    else
      task_reopen_ = [=] { return dbTaskOpen(maybe(owner, no_owner), maybe(category, no_category), id); };
    const int opened = task_reopen_();
    // A sort text is column names with ASC or DESC between commas: one with
    // a statement's punctuation in it is refused.
    if (ordered && opened == 1 && sort.find_first_of(";'\"()=") != std::string::npos)
      fail_check("the tasks opened with sort \"" + escaped(sort) + "\"");
    // Also run after a refused open, so a sort text that changes rows before being refused would
    // be noticed.
    if (stored_ids(u8"タスク", store::DatabaseName::shared()) != before)
      fail_check("opening the tasks (sort \"" + escaped(sort) + "\") changed them");
  }
  void task_move() {
    switch (in_.byte() % 3) {
      case 0: dbTaskGet(&read_->task, coin()); break;
      case 1: dbTaskFirst(); break;
      default: dbTaskNext();
    }
  }
  bool read_task(int32_t id) {
    // Opened by id without owner and category, so a task is found whoever it belongs to.
    const bool found = dbTaskOpen(nullptr, nullptr, id) == 1 && dbTaskGet(&read_->task, 0) == 1;
    restore(task_reopen_, dbTaskClose);
    return found;
  }
  void check_task(int32_t id) {
    if (!read_task(id)) fail_check("task " + std::to_string(id) + " stored, cannot be read back");
    expect_same("task id", read_->task.id, id);
    // Compares the texts only; the start and due dates are not checked here.
    expect_slots("task", &read_->task, &rec_->task, task_shape().texts);
  }
  void task_append() {
    const auto before = stored_ids(u8"タスク", store::DatabaseName::shared());
    if (dbTaskAppend(&rec_->task) != 1) return;
    check_task(new_id("dbTaskAppend", before, stored_ids(u8"タスク", store::DatabaseName::shared())));
  }
  void task_update() {
    // The id is taken from the first task because the update is expected to change the listing's
    // first one. Moving there beforehand makes the row read and the row changed the same.
    const int32_t id = dbTaskFirst() == 1 && dbTaskGet(&read_->task, 0) == 1 ? read_->task.id : 0;
    // The number passed is arbitrary and is not used to decide which task gets checked.
    if (dbTaskUpdate(number(), &rec_->task) != 1) return;
    if (id <= 0) fail_check("dbTaskUpdate answered 1 on an empty listing");
    check_task(id);
  }
  void task_erase() {
    int32_t id = number();
    if (coin() && dbTaskGet(&read_->task, 0) == 1) id = read_->task.id;
    // The fresh open by id would find the task under any owner, so one that is merely missing from
    // the session's listing does not pass as erased.
    if (dbTaskErase(id) == 1 && read_task(id)) fail_check("task " + std::to_string(id) + " erased, still there");
  }

  // ---- Memos ----
  void memo_open() {
    const std::string owner = text();
    const int32_t id = number();
    if (dbMemoOpen(owner.c_str(), id) != 1) return;  // the earlier listing stays
    owner_[kMemo] = owner;
    // Set only after a successful open, together with the owner, so the two describe the same
    // listing.
    memo_reopen_ = [=] { return dbMemoOpen(owner.c_str(), id); };
  }
  bool read_memo(const std::string& owner, int32_t id) {
    // Memos are opened with an owner, so the caller passes the one whose listing was used for the
    // store.
    const bool found = dbMemoOpen(owner.c_str(), id) == 1 && dbMemoGet(&read_->memo, 0) == 1;
    restore(memo_reopen_, dbMemoClose);
    return found;
  }
  void memo_append() {
    // Memos are counted in the database of the listed owner. Without a listing the set is empty,
    // and an answer of 1 then fails in listed_owner.
    const auto before = personal_ids(u8"メモ", kMemo);
    if (dbMemoAppend(&rec_->memo) != 1) return;
    const std::string owner = listed_owner(kMemo, "dbMemoAppend");
    const int32_t id = new_id("dbMemoAppend", before, personal_ids(u8"メモ", kMemo));
    if (!read_memo(owner, id)) fail_check("memo " + std::to_string(id) + " stored, cannot be read back");
    expect_same("memo id", read_->memo.id, id);
    // The registrant is left out of this list, so it is not compared.
    expect_slots("memo", &read_->memo, &rec_->memo, memo_kept_texts());
    expect_date("memo date", read_->memo.registeredAt, rec_->memo.registeredAt);
  }
  void memo_update() {
    const std::string title = text(), message = text();
    if (dbMemoUpdate(title.c_str(), message.c_str()) != 1) return;
    const std::string owner = listed_owner(kMemo, "dbMemoUpdate");
    // The memo changed is the listing's first; a fresh listing starts there.
    DB_MEMO& r = read_->memo;
    // An empty function is tested for first, as calling it would throw. The listing opened here is
    // the session's own, so it stays open and needs no restore.
    const bool found = memo_reopen_ && memo_reopen_() == 1 && dbMemoGet(&r, 0) == 1;
    if (!found) fail_check("the memo changed cannot be read back");
    // The texts come from the call's arguments and not from a record, so they are cut here to one
    // byte less than the field.
    expect_same("memo title", ziriz::field_text(r.title), cut_at_char(title, sizeof r.title - 1));
    expect_same("memo message", ziriz::field_text(r.message), cut_at_char(message, sizeof r.message - 1));
  }
  void memo_erase() {
    int32_t id = number();
    if (coin() && dbMemoGet(&read_->memo, 0) == 1) id = read_->memo.id;
    if (dbMemoErase(id) != 1) return;
    // The owner is asked for only after an answer of 1, as an erase without an open listing must
    // not give that answer.
    if (read_memo(listed_owner(kMemo, "dbMemoErase"), id))
      fail_check("memo " + std::to_string(id) + " erased, still there");
  }

  // ---- Diary ----
  void diary_open() {
    const std::string owner = text();
    // Built aside and moved into diary_reopen_ only on success, so a refused open does not replace
    // the way back to the earlier listing.
    std::function<void()> reopen;
    int ok;
    if (coin()) {
      std::string day = text();
      if (coin()) {
        const uint8_t a = in_.byte();
        // The order is year, month, day here: byte 200 gives "2000/5/15". As with the
        // reservations, month 0 and days that do not exist can occur.
        day = std::to_string(2000 + a % 4) + "/" + std::to_string(a % 13) + "/" + std::to_string(a % 31 + 1);
      }
      const bool no_day = coin();
      reopen = [=] { dbDiaryOpen(owner.c_str(), maybe(day, no_day)); };
      ok = dbDiaryOpen(owner.c_str(), maybe(day, no_day));
    } else {
      const int32_t id = number();
      reopen = [=] { dbDiaryOpenID(owner.c_str(), id); };
      ok = dbDiaryOpenID(owner.c_str(), id);
    }
    if (ok != 1) return;  // the earlier listing stays
    // The owner is stored with the closure, so that later stores are looked for in the right
    // database.
    owner_[kDiary] = owner;
    diary_reopen_ = reopen;
  }
  void diary_find() {
    const std::string owner = text();
    // Keeps year and month close to the dates fill_date makes; the day is left as drawn and may
    // lie outside the month.
    const int32_t year = 2000 + number() % 4, month = number() % 13, day = number();
    dbDiaryFindFirst(owner.c_str(), year, month, day);
  }
  void check_diary(const std::string& owner, int32_t id) {
    DB_DIARY& r = read_->diary;
    const bool found = dbDiaryOpenID(owner.c_str(), id) == 1 && dbDiaryGet(&r, 0) == 1;
    // Restored before the outcome is judged. The entry read stays in read_, which the reopening
    // does not write to.
    restore(diary_reopen_, dbDiaryClose);
    if (!found) fail_check("diary entry " + std::to_string(id) + " stored, cannot be read back");
    expect_same("diary id", r.id, id);
    expect_slots("diary", &r, &rec_->diary, diary_shape().texts);
    expect_same("diary temperature", r.temperature, rec_->diary.temperature);
    // A tm_year of 0, as in the zeroed record a session starts with, is not compared, so the date
    // stored for it is left open.
    if (rec_->diary.date.tm_year != 0) expect_date("diary date", r.date, rec_->diary.date);
  }
  void diary_append() {
    const auto before = personal_ids(u8"ダイアリ", kDiary);
    if (dbDiaryAppend(&rec_->diary) != 1) return;
    // Runs before the ids are compared, so an append without an open listing is reported as that
    // and not as a wrong number of rows.
    const std::string owner = listed_owner(kDiary, "dbDiaryAppend");
    check_diary(owner, new_id("dbDiaryAppend", before, personal_ids(u8"ダイアリ", kDiary)));
  }
  void diary_update() {
    // The current entry's id is read before the update, which takes only the new contents.
    const int32_t id = dbDiaryGet(&read_->diary, 0) == 1 ? read_->diary.id : 0;
    if (dbDiaryUpdate(&rec_->diary) != 1) return;
    if (id <= 0) fail_check("dbDiaryUpdate answered 1 without a current entry");
    check_diary(listed_owner(kDiary, "dbDiaryUpdate"), id);
  }

  // ---- Phone notes and whereabouts ----
  void status_open() {
    const std::string owner = text();
    const int32_t unread = coin();
    if (dbStatusOpen(owner.c_str(), unread) != 1) return;  // the earlier listing stays
    owner_[kStatus] = owner;
    // The unread choice is captured as well, so the restored listing shows the same selection of
    // notes.
    status_reopen_ = [=] { dbStatusOpen(owner.c_str(), unread); };
  }
  void status_move() {
    switch (in_.byte() % 4) {
      case 0: dbStatusGet(&read_->status, coin()); break;
      case 1: dbStatusNext(); break;
      case 2: {
        // Drawn in a statement of its own, so that the two numbers are taken from the input in a
        // fixed order.
        const int32_t ignored = number();
        dbStatusSetMark(ignored, number());
        break;
      }
      default: dbStatusIsEmpty(text().c_str());
    }
  }
  void status_append() {
    const auto before = personal_ids(u8"連絡メモ", kStatus);
    if (dbStatusAppend(&rec_->status) != 1) return;
    const std::string owner = listed_owner(kStatus, "dbStatusAppend");
    const int32_t id = new_id("dbStatusAppend", before, personal_ids(u8"連絡メモ", kStatus));
    const DB_STATUS& w = rec_->status;
    DB_STATUS& r = read_->status;
    bool found = false;
    // Notes are opened here by owner and not by id, so the listing is walked until the new id
    // turns up; r then holds that note. The 0 asks for the notes without the unread choice, since
    // the new one may be marked read.
    if (dbStatusOpen(owner.c_str(), 0) == 1)
      while (!found && dbStatusGet(&r, 1) == 1) found = r.id == id;
    restore(status_reopen_, dbStatusClose);
    if (!found) fail_check("note " + std::to_string(id) + " stored, not listed");
    expect_slots("note", &r, &w, status_shape().texts);
    // A read mark of any nonzero value is expected back as 1.
    expect_same("note read mark", r.read, w.read != 0);
    if (w.takenAt.tm_year != 0) expect_date("note date", r.takenAt, w.takenAt);
    // Only an unread note gives a certain answer: if the new one is marked read, the owner may
    // well have no unread notes.
    if (w.read == 0 && dbStatusIsEmpty(owner.c_str()) != 0)
      fail_check("an unread note of \"" + escaped(owner) + "\" stored, the notes are said empty");
  }
  void whereabouts_list() {
    std::vector<char> name(256);
    // The steps come in any order, so a name may be asked for before the list is opened or after
    // it was closed.
    switch (in_.byte() % 3) {
      case 0: dbStatusListOpen(); break;
      case 1: dbStatusListGet(name.data()); break;
      default: dbStatusListClose();
    }
  }
  void whereabouts_set() {
    const std::string user = text(), state = text(), destination = text(), contact = text();
    const bool no_state = coin(), no_destination = coin(), no_contact = coin();
    if (dbStatusSet(user.c_str(), maybe(state, no_state), maybe(destination, no_destination),
                    maybe(contact, no_contact)) != 1)
      return;
    DB_STATUSINFO& r = read_->whereabouts;
    // Reads into read_, so the caller's record in rec_ is left alone.
    if (dbStatusInfoGet(user.c_str(), &r) != 1) fail_check("whereabouts of \"" + escaped(user) + "\" set, not found");
    // Destination and contact are expected to read back as a single space when the argument was
    // NULL or empty.
    auto blank_as_space = [](bool null, const std::string& s) { return null || s.empty() ? std::string(" ") : s; };
    // The state has no such rule: NULL and an empty text both read back as empty.
    expect_same("state", ziriz::field_text(r.state), no_state ? "" : cut_at_char(state, sizeof r.state - 1));
    // blank_as_space returns a temporary string and cut_at_char a view of it; the temporary lives
    // until the end of this statement, so the view must not be kept beyond it.
    expect_same("destination", ziriz::field_text(r.destination),
                cut_at_char(blank_as_space(no_destination, destination), sizeof r.destination - 1));
    expect_same("contact", ziriz::field_text(r.contact),
                cut_at_char(blank_as_space(no_contact, contact), sizeof r.contact - 1));
  }
  void whereabouts_info() {
    const std::string user = text();
    if (coin()) {
      dbStatusInfoGet(user.c_str(), &read_->whereabouts);
      return;
    }
    const DB_STATUSINFO& w = rec_->whereabouts;
    // Stores a whole record, whose text fields may be unterminated, while whereabouts_set passes
    // terminated texts.
    if (dbStatusInfoSet(user.c_str(), &w) != 1) return;
    DB_STATUSINFO& r = read_->whereabouts;
    if (dbStatusInfoGet(user.c_str(), &r) != 1) fail_check("whereabouts of \"" + escaped(user) + "\" stored, not found");
    // Blank texts are expected back as blank here, unlike after whereabouts_set.
    expect_slots("whereabouts", &r, &w, whereabouts_shape().texts);
    expect_same("return time", r.returnTime, w.returnTime);
    expect_date("return date", r.returnAt, w.returnAt);
  }

  // ---- Mail folders and mail ----
  void mail_folder_open() {
    const std::string owner = text();
    if (dbMailFolderOpen(owner.c_str()) == 1) owner_[kMailFolder] = owner;  // else the earlier listing stays
  }
  // The folder names of `owner` through a fresh listing (which stays open).
  std::vector<std::string> mail_folders(const std::string& owner) {
    std::vector<std::string> names;
    // The owner was accepted by an earlier open in the same request, so a refusal now is a
    // failure.
    if (dbMailFolderOpen(owner.c_str()) != 1) fail_check("the folders of \"" + escaped(owner) + "\" no longer open");
    // One buffer serves all names; each is copied into the list before the next call overwrites
    // it.
    std::vector<char> name(256);
    while (names.size() < 1000 && dbMailFolderGet(name.data()) == 1) names.emplace_back(name.data());
    return names;
  }
  void mail_folder_change() {
    const std::string name = text();
    std::vector<char> buffer(256);
    switch (in_.byte() % 3) {
      case 0: dbMailFolderGet(buffer.data()); break;
      case 1: {
        // Without a known owner there is no listing to open again, so the answer is not followed
        // up.
        if (dbMailFolderAppend(name.c_str()) != 1 || !owner_[kMailFolder]) return;
        const auto names = mail_folders(*owner_[kMailFolder]);
        // The added name must be listed byte for byte, while the check after a removal uses the
        // store's collation.
        if (std::find(names.begin(), names.end(), name) == names.end())
          fail_check("mail folder \"" + escaped(name) + "\" added, not listed");
        // mail_folders leaves its listing open, so the second add goes to the same owner's
        // folders; 0 is the answer expected.
        if (dbMailFolderAppend(name.c_str()) != 0) fail_check("mail folder \"" + escaped(name) + "\" added twice");
        break;
      }
      default: {
        if (dbMailFolderDelete(name.c_str()) != 1 || !owner_[kMailFolder]) return;
        // The removed name must be gone in any spelling the store holds equal, so each listed name
        // is compared by collation.
        for (const std::string& listed : mail_folders(*owner_[kMailFolder]))
          if (store::compare_text(listed, name) == 0)
            fail_check("mail folder \"" + escaped(name) + "\" removed, still listed");
      }
    }
  }
  // An unknown owner leaves the earlier cursor; a refused name closes it,
  // and the calls on it answer 0.
  void mail_open() {
    std::string owner = text();
    std::function<int()> reopen;
    if (coin()) {
      const std::string folder = text(), msgid = text();
      const bool no_folder = coin(), no_msgid = coin(), board = coin();
      // The closure copies owner at this point, before the board prefix is added below. The call
      // therefore gets the plain board name and the board mark.
      reopen = [=] {
        return dbMailOpen(owner.c_str(), maybe(folder, no_folder), maybe(msgid, no_msgid), board ? "掲示板" : nullptr);
      };
      // The later reads by id have no board mark, so they need the full owner: for a board "news"
      // the call above passes "news" and owner_ keeps "\Board\news". Doing this before the closure
      // is made would put the prefix into that call as well.
      if (board) owner = "\\Board\\" + owner;
    } else {
      const int32_t id = number();
      reopen = [=] { return dbMailOpenID(owner.c_str(), id); };
    }
    // Owner and closure change together, and only on success, so a refused open leaves both
    // describing the last listing that opened.
    if (reopen() != 1) return;
    owner_[kMail] = owner;
    mail_reopen_ = reopen;
  }
  void mail_move() {
    switch (in_.byte() % 7) {
      case 0: {
        // With the coin unset the message is asked for without a place to put it.
        const bool into = coin();
        dbMailGet(into ? &read_->mail : nullptr, coin());
        break;
      }
      case 1: dbMailFirst(); break;
      case 2: dbMailLast(); break;
      case 3: dbMailNext(); break;
      case 4: dbMailPrev(); break;
      case 5: dbMailFind(number()); break;
      default: {
        std::vector<char> folder(256), title(256);
        DB_TM date;
        // The three lowest bits choose which results are wanted: 5 passes a folder buffer and a
        // date and gives NULL for the title.
        const uint8_t which = in_.byte();
        dbIsMail(which & 1 ? folder.data() : nullptr, which & 2 ? title.data() : nullptr, which & 4 ? &date : nullptr);
      }
    }
  }
  // Message `id` of the current mail owner through a fresh cursor; false
  // when it does not open.
  bool read_mail(int32_t id, const char* what) {
    // Fails when no listing was opened, since the callers come here only after an answer of
    // success; what names that call in the message.
    const std::string owner = listed_owner(kMail, what);
    const bool found = dbMailOpenID(owner.c_str(), id) == 1 && dbMailGet(&read_->mail, 0) == 1;
    restore(mail_reopen_, dbMailClose);
    return found;
  }
  void check_mail(int32_t id, const char* what) {
    if (!read_mail(id, what)) fail_check(std::string(what) + ": message " + std::to_string(id) + " cannot be read back");
    const DB_MAIL& r = read_->mail;
    const DB_MAIL& w = rec_->mail;
    expect_same("mail id", r.id, id);
    // Folder and header are among these texts, so the library must keep them as written, too.
    expect_slots("mail", &r, &w, mail_shape().texts);
    expect_same("mail comment source", r.commentSourceId, w.commentSourceId);
  }
  void mail_append() {
    // The append hands out the id itself, so no comparison of the table before and after is
    // needed.
    const int32_t id = dbMailAppend(&rec_->mail);
    if (id == 0) return;
    if (id < 0) fail_check("dbMailAppend answered a negative id");
    check_mail(id, "dbMailAppend");
  }
  // Reads in place, so asking for the id does not move the cursor; 0 means that no message is
  // current.
  int32_t current_mail_id() { return dbMailGet(&read_->mail, 0) == 1 ? read_->mail.id : 0; }
  void mail_update() {
    // Asked before the update, because the message read back must be the one that was current when
    // it was changed.
    const int32_t id = current_mail_id();
    if (dbMailUpdate(&rec_->mail) != 1) return;
    if (id <= 0) fail_check("dbMailUpdate answered 1 without a current message");
    check_mail(id, "dbMailUpdate");
  }
  // A read mark or keyword count stored with an answer of 1 reads back.
  void mail_mark() {
    const bool mark = coin();
    const int32_t a = number(), b = number();
    // Taken after the numbers are drawn and before the mark is set, so it names the message the
    // call works on.
    const int32_t id = current_mail_id();
    // Both calls take the two numbers, but the one that counts differs: for the read mark it is b,
    // for the keyword count a.
    if ((mark ? dbMailSetMark(a, b) : dbMailSetKeyword(a, b)) != 1) return;
    if (id <= 0) return;  // the current message could not be read before
    if (!read_mail(id, "dbMailSetMark")) fail_check("message " + std::to_string(id) + " marked, cannot be read");
    if (mark)
      expect_same("read mark", read_->mail.read, b != 0);
    else
      expect_same("keyword count", read_->mail.keywordCount, a);
  }
  void mail_move_to() {
    const std::string folder = text();
    // -1 stands for the current message. number() can give -1 as well, and the line below treats
    // it the same way.
    int32_t id = coin() ? -1 : number();
    const int32_t target = id == -1 ? current_mail_id() : id;
    if (dbMailMove(id, folder.c_str()) != 1) return;
    if (target <= 0) fail_check("dbMailMove answered 1 without a message");
    if (!read_mail(target, "dbMailMove")) fail_check("message " + std::to_string(target) + " moved, cannot be read");
    const std::string_view now = ziriz::field_text(read_->mail.folder);
    // A message moved to "削除済み" may also be found in "消去待ち"; for any other folder the name read
    // back must be the one asked for, cut to its field.
    if (now != cut_at_char(folder, sizeof read_->mail.folder - 1) && !(folder == "削除済み" && now == "消去待ち"))
      fail_check("message moved to \"" + escaped(folder) + "\", is in \"" + escaped(now) + "\"");
  }
  void mail_delete() {
    // The answers are not checked here; the calls change what the following moves and reads meet.
    if (coin()) {
      dbMailDeleteAll();
    } else {
      const bool current = coin();
      dbMailDelete(current ? -1 : number());
    }
  }

  // ---- Boards ----
  void board_open() {
    const std::string board = text();
    std::function<int()> reopen;
    if (coin()) {
      const int32_t id = number();
      // The board name is captured by value, since the closure outlives this call.
      reopen = [=] { return dbBoardOpen(board.c_str(), id); };
    } else {
      const std::string user = text();
      reopen = [=] { return dbBoardOpenUser(board.c_str(), user.c_str()); };
    }
    if (reopen() != 1) {
      // Fetches the message after a refusal so that this call is exercised as well; its result is
      // not used.
      dbGetErrorMsg();
      return;
    }
    // Kept apart from owner_, as posts are read back by board name.
    board_ = board;
    board_reopen_ = reopen;
  }
  void board_move() {
    switch (in_.byte() % 7) {
      case 0: dbBoardGet(&read_->board, coin()); break;
      case 1: dbBoardFirst(); break;
      case 2: dbBoardLast(); break;
      case 3: dbBoardNext(); break;
      case 4: dbBoardPrev(); break;
      case 5: dbBoardFind(number()); break;
      default: {
        const int32_t count = number(), points = number();
        // Remembered before the count is set, so that the same post is opened afterwards.
        const int32_t id = dbBoardGet(&read_->board, 0) == 1 ? read_->board.id : 0;
        if (dbBoardSetKeyword(count, points) != 1) return;
        // A post erased while the cursor stood on it is no longer listed.
        if (id <= 0 || !read_post(id)) return;
        // Only the count is compared; the points are sent but not checked.
        expect_same("post keyword count", read_->board.keywordCount, count);
      }
    }
  }
  // Post `id` of the listed board through a fresh cursor.
  bool read_post(int32_t id) {
    // board_ is tested first because it is dereferenced next. The id is compared too, so an open
    // that stands on another post does not count as having found this one.
    const bool found = board_ && dbBoardOpen(board_->c_str(), id) == 1 && dbBoardGet(&read_->board, 0) == 1 &&
                       read_->board.id == id;
    restore(board_reopen_, dbBoardClose);
    return found;
  }
  void board_append() {
    if (dbBoardAppend(&rec_->board) != 1) {
      dbGetErrorMsg();
      return;
    }
    // Must come before the next line, which dereferences board_.
    if (!board_) fail_check("dbBoardAppend answered 1 without an open board");
    // Opens the board with id 0 and accepts any post: the append's answer does not say which id
    // the new one got.
    bool any = dbBoardOpen(board_->c_str(), 0) == 1 && dbBoardGet(&read_->board, 0) == 1;
    restore(board_reopen_, dbBoardClose);
    if (!any) fail_check("a post of \"" + escaped(*board_) + "\" stored, the board lists none");
  }
  void board_erase() {
    int32_t id = number();
    if (coin() && dbBoardGet(&read_->board, 0) == 1) id = read_->board.id;
    // The lookup goes through the session's board; when none was opened, read_post answers false
    // and nothing is reported.
    if (dbBoardErase(id) == 1 && read_post(id)) fail_check("post " + std::to_string(id) + " erased, still listed");
  }
  void board_group() {
    const std::string name = text();
    const int32_t level = number();
    std::vector<char> buffer(256);
    DB_BOARDINFO info;
    switch (in_.byte() % 5) {
      case 0: coin() ? (void)dbBoardGroupOpen() : dbBoardGroupClose(); break;
      // Half the coin values ask for the name alone, with NULL for the level.
      case 1: dbBoardGroupGet(buffer.data(), coin() ? &info.level : nullptr); break;
      case 2:
        if (dbBoardGroupAppend(name.c_str(), level) != 1) return;
        // The board is looked up by name through another call than the listing, which also gives
        // the stored name and level for the comparison.
        if (dbBoardInfoGet(name.c_str(), &info) != 1) fail_check("board \"" + escaped(name) + "\" added, not found");
        expect_same("board name", ziriz::field_text(info.name), cut_at_char(name, sizeof info.name - 1));
        expect_same("board level", info.level, level);
        // The board is known to exist at this point, so adding it again must answer 0.
        if (dbBoardGroupAppend(name.c_str(), level) != 0) fail_check("board \"" + escaped(name) + "\" added twice");
        break;
      case 3: dbBoardGroupDelete(name.c_str()); break;
      default: dbBoardInfoGet(name.c_str(), &info);
    }
  }

  void new_request() {
    // Ends the request, and with it the listings that the fields below describe.
    dbClose();
    // The owners and closures must be forgotten together with the request: a later check would
    // otherwise bring back a listing that the new request never opened, or accept an answer of 1
    // without one. unchecked_rooms_ is kept, because the reservations stay in the shared table.
    for (auto& o : owner_) o.reset();
    board_.reset();
    address_reopen_ = schedule_reopen_ = room_reopen_ = diary_reopen_ = status_reopen_ = nullptr;
    task_reopen_ = memo_reopen_ = mail_reopen_ = board_reopen_ = nullptr;
    // The user name is drawn from the input, so a request may also start under an unknown or
    // path-like name. The answer is ignored, and the calls that follow run either way.
    dbOpen(text().c_str(), "families_fuzzer");
  }

 private:
  // Indexes owner_; kPersonalCount gives its size and must stay last. Mail and mail folders have
  // separate entries, since each can be open for a different owner.
  enum Personal { kAddgroup, kMemo, kDiary, kStatus, kMailFolder, kMail, kPersonalCount };

  // The owner of the family's open listing; fails when a call on it
  // answered 1 and no listing was opened.
  std::string listed_owner(Personal family, const char* what) const {
    if (!owner_[family]) fail_check(std::string(what) + " answered 1 without an open listing");
    return *owner_[family];
  }
  std::set<int64_t> personal_ids(const char* table, Personal family) const {
    // A name that is_valid_owner_name refuses is never turned into a database name here, so the
    // check itself does not touch a path outside the owners' folders.
    if (!owner_[family] || !is_valid_owner_name(*owner_[family])) return {};
    return stored_ids(table, store::DatabaseName::personal(*owner_[family]));
  }
  // Gives the family back the listing the session had opened, or none.
  template <class Reopen>
  static void restore(const Reopen& reopen, void (*close)()) {
    // An empty function means that the session has no listing of this family. The template takes
    // the closures with and without an answer, and the answer is dropped.
    if (reopen) {
      reopen();
    } else {
      close();
    }
  }

  Choices& in_;
  std::unique_ptr<Records> rec_;
  std::unique_ptr<ReadBack> read_;
  // The owner of the last listing that opened successfully, for each family; empty at the start
  // and after a new request.
  std::optional<std::string> owner_[kPersonalCount];
  std::optional<std::string> board_;
  // Each opens the session's last listing of its family again, from the start. For the address
  // book, diary and notes one is kept only after a successful open; for schedules and reservations
  // after any open.
  std::function<void()> address_reopen_, schedule_reopen_, room_reopen_, diary_reopen_, status_reopen_;
  // These return the library's answer because it is used: by the opening methods, and by
  // memo_update for its fresh listing.
  std::function<int()> task_reopen_, memo_reopen_, mail_reopen_, board_reopen_;
  // True once dbRoomAppend or dbRoomUpdate has answered 1; from then on check_reservation_alone
  // returns at once.
  bool unchecked_rooms_ = false;
};

// The calls an input picks from (new entries at the end keep what existing
// corpus inputs mean, mostly).
using Call = void (*)(Session&);
// A byte picks entry byte % 71, so 0, 71, 142 and 213 all open the address book and 255 gives
// entry 42, the diary find. A new last entry leaves bytes 0 to 70 as they are and shifts those
// from 71 on; one put in between would shift more.
inline const Call kCalls[] = {
    // 0: address book
    [](Session& s) { s.address_open(); },
    [](Session& s) { s.address_move(); },
    [](Session& s) { s.address_append(); },
    [](Session& s) { s.address_update(); },
    [](Session& s) { s.address_find(); },
    [](Session& s) { s.address_delete(); },
    [](Session& s) { change_record(s.in(), &s.rec().address, address_shape()); },
    // 7: address groups
    [](Session& s) { s.address_group_open(); },
    [](Session& s) { s.address_group_move(); },
    [](Session& s) { s.address_group_change(); },
    // 10: schedules
    [](Session& s) { s.schedule_open(); },
    [](Session& s) { s.schedule_move(); },
    [](Session& s) { s.schedule_find(); },
    [](Session& s) { s.schedule_append(); },
    [](Session& s) { s.schedule_update(); },
    [](Session& s) { s.schedule_delete(); },
    [](Session& s) { change_record(s.in(), &s.rec().schedule, schedule_shape()); },
    // 17: facilities and reservations
    [](Session& s) { s.room_list_open(); },
    [](Session& s) { s.room_list_get(); },
    [](Session& s) { s.room_list_change(); },
    [](Session& s) { s.room_open(); },
    [](Session& s) { s.room_move(); },
    [](Session& s) { s.room_append(); },
    [](Session& s) { s.room_update(); },
    [](Session& s) { s.room_delete(); },
    [](Session& s) { s.room_free(); },
    [](Session& s) { change_record(s.in(), &s.rec().room, room_shape()); },
    // 27: tasks
    [](Session& s) { s.task_open(); },
    [](Session& s) { s.task_move(); },
    [](Session& s) { s.task_append(); },
    [](Session& s) { s.task_update(); },
    [](Session& s) { s.task_erase(); },
    [](Session& s) { change_record(s.in(), &s.rec().task, task_shape()); },
    // 33: memos
    [](Session& s) { s.memo_open(); },
    [](Session& s) { dbMemoGet(&s.rec().memo, s.coin()); },
    [](Session&) { dbMemoNext(); },
    [](Session& s) { s.memo_append(); },
    [](Session& s) { s.memo_update(); },
    [](Session& s) { s.memo_erase(); },
    [](Session& s) { change_record(s.in(), &s.rec().memo, memo_shape()); },
    // 40: diary
    [](Session& s) { s.diary_open(); },
    [](Session& s) { dbDiaryGet(&s.rec().diary, s.coin()); },
    [](Session& s) { s.diary_find(); },
    [](Session& s) { s.diary_append(); },
    [](Session& s) { s.diary_update(); },
    [](Session& s) { change_record(s.in(), &s.rec().diary, diary_shape()); },
    // 46: phone notes and whereabouts
    [](Session& s) { s.status_open(); },
    [](Session& s) { s.status_move(); },
    [](Session& s) { s.status_append(); },
    [](Session& s) { change_record(s.in(), &s.rec().status, status_shape()); },
    [](Session& s) { s.whereabouts_list(); },
    [](Session& s) { s.whereabouts_set(); },
    [](Session& s) { s.whereabouts_info(); },
    [](Session& s) { change_record(s.in(), &s.rec().whereabouts, whereabouts_shape()); },
    // 54: mail folders and mail
    [](Session& s) { s.mail_folder_open(); },
    [](Session& s) { s.mail_folder_change(); },
    [](Session& s) { s.mail_open(); },
    [](Session& s) { s.mail_move(); },
    [](Session& s) { s.mail_append(); },
    [](Session& s) { s.mail_update(); },
    [](Session& s) { s.mail_mark(); },
    [](Session& s) { s.mail_move_to(); },
    [](Session& s) { s.mail_delete(); },
    [](Session& s) { change_record(s.in(), &s.rec().mail, mail_shape()); },
    // 64: boards
    [](Session& s) { s.board_open(); },
    [](Session& s) { s.board_move(); },
    [](Session& s) { s.board_append(); },
    [](Session& s) { s.board_erase(); },
    [](Session& s) { s.board_group(); },
    [](Session& s) { change_record(s.in(), &s.rec().board, board_shape()); },
    // 70: a new request
    [](Session& s) { s.new_request(); },
};

// One byte chooses the call, and the call then draws its own arguments, so the meaning of each
// byte depends on those before it.
inline void Session::call() { kCalls[in_.byte() % std::size(kCalls)](*this); }

}  // namespace families_detail

// Runs the calls of one input on the library's current site.
inline void check_families(const uint8_t* data, std::size_t size) {
  using namespace families_detail;
  // Must come before the folder names are taken: files and folders made while the fixed users and
  // board are added then count as being there already.
  start_afresh();
  // The site folder is the parent of the data folder, the first place a name like "../x" would
  // reach if it were used as a path there.
  const std::string site = data_folder() + "../";
  const std::set<std::string> site_names = folder_names(site), data_names = folder_names(data_folder());
  Choices in(data, size);
  // Held by a pointer so that the session can be ended before the request is closed.
  auto session = std::make_unique<Session>(in);
  // At most 64 calls are made, which bounds the time for one input however long it is.
  for (int calls = 0; in.more() && calls < 64; ++calls) session->call();
  session.reset();
  dbClose();
  // The input may have ended in a request under any name, so a known user's request is opened
  // before data_folder() is asked again.
  dbOpen("taro", "families_fuzzer");
  // Only the names directly in the folder are compared, and the first new one is reported; changes
  // inside entries that were already there are not seen by this check.
  if (std::string stray = stray_name(site_names, folder_names(site)); !stray.empty())
    fail_check("\"" + escaped(stray) + "\" appeared in the site folder");
  if (std::string stray = stray_name(data_names, folder_names(data_folder())); !stray.empty())
    fail_check("\"" + escaped(stray) + "\" appeared in the data folder");
}

}  // namespace ziriz::fuzz
