/*
 * Maps rows of the shared user table to DB_USER records and opens them under type, name and group
 * filters. SetFilters keeps the three texts; at the open, GetDefaultSQL turns type and name into a
 * statement sorted by reading, and OnConnected collects the ids of the rows whose groups hold the
 * group filter. IsGroupMember and NextGroupMember work from that id set, so the filters must be
 * set before the open. user_fields carries values between columns and record, scrambling passwords
 * and splitting the groups text on the way.
 */
#include "users/user_table.h"

#include "base/sjis.h"
#include "frame/version_tables.h"
#include "store/collation.h"
#include "users/password_scrambler.h"

namespace ziriz {
namespace {

// Used in two ways: find_first_of in fill_groups treats it as a set, so a lone CR or LF ends a
// line, while group_lines and InGroupFilter use it as the two-byte sequence.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kGroupTextBytes = 65535;
using Rs = CUserRecordSet;

// The groups text split into the ten slots: lines ended by CR or LF, empty
// lines skipped, each cut to its slot.
void fill_groups(std::string_view text, char (&slots)[10][100]) {
  text = text.substr(0, kGroupTextBytes);
  std::size_t slot = 0, i = 0;
  // For "a\r\nb" the first pass stores "a" and sets i to 2, the second finds LF at 2 and stores
  // nothing, and the third takes "b" up to the end. A byte search is enough because CR and LF
  // cannot be trail bytes in Shift-JIS.
  while (i < text.size() && slot < 10) {
    std::size_t end = text.find_first_of(kCrLf, i);
    if (end == std::string_view::npos) end = text.size();
    if (end > i) copy_to_field(slots[slot++], text.substr(i, end - i));
    i = end + 1;
  }
  // Clears the unused slots, so a record filled before does not keep groups of its earlier row.
  for (; slot < 10; ++slot) slots[slot][0] = '\0';
}

// The ten slots as stored: each non-empty slot followed by CR LF.
std::string group_lines(const char (&slots)[10][100]) {
  std::string groups;
  for (const auto& slot : slots) {
    std::string_view group = field_text(slot);
    // Gaps close up on the way through the store: slots "a", "", "b" are written as two lines and
    // read back into the first two slots.
    if (group.empty()) continue;
    groups += group;
    groups += kCrLf;
  }
  return groups;
}

// A password column: stored scrambled, behind `marker` ("" for the login
// password, " " for the POP3 password; a stored POP3 password without the
// marker is plain and read as it is).
template <std::size_t N>
Field<DB_USER> password_field(char (DB_USER::*member)[N], int column, std::string_view marker) {
  // The lambdas keep marker as a view, so its characters must outlive the field map; user_fields
  // passes string literals.
  return custom_field<DB_USER>(
      [=](const RecordSet& rs, DB_USER& rec) {
        std::string_view stored = rs.text_view(column);
        // The empty marker matches any text, so a non-empty login password is always unscrambled.
        // An empty column skips this and gives an empty field.
        if (!stored.empty() && stored.starts_with(marker)) {
          // The view carries no terminator, so a std::string supplies one for the C function.
          const char* plain = unscramble_password(std::string(stored.substr(marker.size())).c_str());
          if (plain == nullptr) return false;
          stored = plain;
        }
        copy_to_field(rec.*member, stored);
        return true;
      },
      [=](RecordSet& rs, const DB_USER& rec) {
        std::string password(field_text(rec.*member));
        // An empty password is stored as empty text with neither marker nor scrambling, the form
        // the fill above takes back as empty. A failed scramble returns before set_text, leaving
        // the column untouched.
        if (!password.empty()) {
          const char* scrambled = scramble_password(password.c_str());
          if (scrambled == nullptr) return false;
          password = std::string(marker) + scrambled;
        }
        rs.set_text(column, password);
        return true;
      });
}

}  // namespace

// The entries follow the order of the Column enum; a new column belongs at the same place in both
// lists.
const TableSpec CUserRecordSet::kSpec{
    .table = u8"ユーザー情報",
    .database = store::DatabaseKind::kShared,
    .log_name = "User",
    .columns = {
        {Rs::kPassword, u8"パスワード"},
        {Rs::kName, u8"ユーザー名"},
        {Rs::kReading, u8"よみ"},
        {Rs::kLogin, u8"ログイン"},
        {Rs::kAdmin, u8"管理者"},
        {Rs::kPop3Id, u8"POP3ID"},
        {Rs::kPop3Password, u8"POP3Password"},
        {Rs::kOutMemo, u8"外出メモ"},
        {Rs::kId, u8"ID"},
        {Rs::kReturnTime, u8"戻り予定時間"},
        {Rs::kReturnAt, u8"戻り予定時刻"},
        {Rs::kState, u8"状態"},
        {Rs::kDestination, u8"外出先"},
        {Rs::kContact, u8"連絡"},
        {Rs::kLevel, u8"レベル"},
        {Rs::kType, u8"タイプ"},
        {Rs::kFromAddress, u8"Fromアドレス"},
        {Rs::kSendToAddress, u8"送信先アドレス"},
        {Rs::kSignature1, u8"署名1"},
        {Rs::kSignature2, u8"署名2"},
        {Rs::kGroups, u8"グループ"},
        {Rs::kMemo, u8"メモ"},
        {Rs::kScheduleNotice, u8"スケジュール通知"},
        {Rs::kMobileMail, u8"携帯メール"},
        {Rs::kPop3Server, u8"POP3アドレス"},
        {Rs::kSmtpServer, u8"SMTPアドレス"},
    },
    .contexts = {.first = "First Error:", .next = "Next Error:", .first_quiet = true},
};
ZIRIZ_REGISTER_TABLE_SPEC(CUserRecordSet::kSpec);

const FieldMap<DB_USER>& user_fields() {
  // Built on the first call and shared afterwards. kId has no entry, so the id does not travel
  // through this map.
  static const FieldMap<DB_USER> fields{
      password_field(&DB_USER::password, Rs::kPassword, ""),
      password_field(&DB_USER::pop3Password, Rs::kPop3Password, " "),
      text_field(&DB_USER::name, Rs::kName),
      text_field(&DB_USER::reading, Rs::kReading),
      custom_field<DB_USER>(
          [](const RecordSet& rs, DB_USER& rec) {
            fill_groups(rs.text_view(Rs::kGroups), rec.groups);
            return true;
          },
          [](RecordSet& rs, const DB_USER& rec) {
            rs.set_text(Rs::kGroups, group_lines(rec.groups));
            return true;
          }),
      yes_no_field(&DB_USER::admin, Rs::kAdmin),
      number_field(&DB_USER::level, Rs::kLevel),
      text_field(&DB_USER::login, Rs::kLogin),
      text_field(&DB_USER::state, Rs::kState, Copy::kFillOnly),
      text_field(&DB_USER::destination, Rs::kDestination, Copy::kFillOnly),
      text_field(&DB_USER::contact, Rs::kContact, Copy::kFillOnly),
      text_field(&DB_USER::outMemo, Rs::kOutMemo),
      number_field(&DB_USER::returnTime, Rs::kReturnTime),
      date_field(&DB_USER::returnAt, Rs::kReturnAt),
      text_field(&DB_USER::pop3Id, Rs::kPop3Id),
      text_field(&DB_USER::pop3Server, Rs::kPop3Server),
      text_field(&DB_USER::smtpServer, Rs::kSmtpServer),
      text_field(&DB_USER::fromAddress, Rs::kFromAddress),
      text_field(&DB_USER::sendToAddress, Rs::kSendToAddress),
      yes_no_field(&DB_USER::scheduleNotice, Rs::kScheduleNotice),
      text_field(&DB_USER::mobileMail, Rs::kMobileMail),
      text_field(&DB_USER::signature1, Rs::kSignature1),
      text_field(&DB_USER::signature2, Rs::kSignature2),
      text_field(&DB_USER::memo, Rs::kMemo),
      text_field(&DB_USER::type, Rs::kType),
  };
  return fields;
}

// Takes effect at the next open, when the statement and members_ are built; InGroupFilter reads
// group_filter_ at each call.
void CUserRecordSet::SetFilters(const char* group, const char* name, const char* type) {
  group_filter_ = arg_text(group);
  name_filter_ = arg_text(name);
  type_filter_ = arg_text(type);
}

store::Predicate CUserRecordSet::filter() const {
  store::Predicate filter;
  // An empty type asks for rows whose type is null, and "*" leaves the predicate unset, so that
  // type adds no condition.
  if (type_filter_.empty())
    filter = store::is_null(kType);
  else if (type_filter_ != "*")
    filter = store::equals(kType, store::text_value(type_filter_));
  if (!name_filter_.empty()) filter = store::both(filter, store::equals(kName, store::text_value(name_filter_)));
  return filter;
}

store::Query CUserRecordSet::GetDefaultSQL() { return store::Query{&table(), filter(), {store::SortKey{kReading}}}; }

void CUserRecordSet::OnConnected(store::Connection& db) {
  recover_owner_rename_at_open(db);
  // Ids left from an earlier open would mark rows under the wrong group. Without a group filter
  // the set stays empty and IsGroupMember is false for every row, so callers check group_filter()
  // first.
  members_.clear();
  if (group_filter_.empty()) return;
  // One statement for the ids alone; the groups are tested in the store.
  std::vector<int64_t> ids = db.matching_ids(table(), *store::both(filter(), store::holds_line(kGroups, group_filter_)));
  members_.insert(ids.begin(), ids.end());
}

// The id set is asked first because it needs no row read; the text test comes last and catches a
// row whose groups changed after the open.
bool CUserRecordSet::IsGroupMember() const {
  // A row gone since the open is stepped over like one of another group.
  return members_.count(GetBookmark()) != 0 && cursor().read_current() && InGroupFilter();
}

bool CUserRecordSet::StepNext() {
  return Logged(contexts().next, [&] { cursor().step_next(); });
}

// Tests ids alone; whether the row reached still holds the group is left to IsGroupMember.
bool CUserRecordSet::NextGroupMember() {
  return Logged(contexts().next, [&] {
    cursor().move_next_wanted([&](int64_t id) { return members_.count(id) != 0; });
  });
}

bool is_user_name(std::string_view name) {
  // The empty test must precede front(), which is undefined on an empty view. A leading backslash
  // is refused here because board owners are written "\Board\name".
  if (name.empty() || name.front() == '\\' || !is_valid_owner_name(name)) return false;
  return name.find_first_of("\r\n") == std::string_view::npos;
}

int CUserRecordSet::UpdateLogged() {
  if (Logged("Update Error:", [&] { Update(); })) return 1;
  // Ends the edit that the failed update left pending. The answer is 0 whether or not the cancel
  // succeeds.
  Logged("Update Error:", [&] { CancelUpdate(); });
  return 0;
}

int CUserRecordSet::DeleteLogged() {
  if (!Logged("Delete Error:", [&] { Delete(); })) return 0;
  count_shared_deletion();
  return 1;
}

bool CUserRecordSet::IsNamed(std::string_view name) const {
  try {
    return !IsEOF() && !IsBOF() && store::compare_text(text_view(kName), name) == 0;
  } catch (const store::StoreError&) {
    return false;  // no current row, or it was deleted
  }
}

bool CUserRecordSet::InGroupFilter() const {
  // The filter followed by CR LF on a character boundary, where the last
  // line may lack its CR LF.
  std::string_view groups = text_view(kGroups);
  std::string_view group = group_filter_;
  // Steps by whole characters, so a match cannot begin on the second byte of a double-byte one.
  // Empty groups skip the loop and give false.
  for (std::size_t at = 0; at < groups.size(); at += char_length(groups, at)) {
    if (groups.compare(at, group.size(), group) != 0) continue;
    std::string_view rest = groups.substr(at + group.size());
    // With groups "a\r\nb" and filter "b" the match at 3 leaves an empty rest and no closing CR
    // LF, so it counts.
    if (rest.starts_with(kCrLf) || (rest.empty() && !groups.ends_with(kCrLf))) return true;
  }
  return false;
}

}  // namespace ziriz
