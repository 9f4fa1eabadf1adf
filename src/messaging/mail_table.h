// CMailRecordset: the mail messages and board posts of one owner's
// PersonalDatabase (table メール), shared by the Mail and Board families.
#pragma once

#include <string>
#include <string_view>

#include "frame/family_api.h"
#include "store/predicate.h"
#include "ziriz.h"

namespace ziriz {

// The folder words that give messages and posts their roles.
inline constexpr const char* kInbox = "受信トレイ";          // received; a board post not forwarded
inline constexpr const char* kOutbox = "送信トレイ";         // for the mailer to send
inline constexpr const char* kSent = "送信済みトレイ";       // sent by the mailer
inline constexpr const char* kDeleted = "削除済み";          // first step of erasure
inline constexpr const char* kAwaitingErasure = "消去待ち";  // removed by the request programs

class CMailRecordset : public PersonalRecordSet {
 public:
  // Columns in binding order.
  enum Column {
    kId, kCommentSourceId, kTitle, kMessage, kSenderName, kDate, kRead, kFolder, kSenderAddress, kBcc, kCc,
    kTo, kHeader, kMsgId, kKeywordPoints, kKeywordCount, kReadDate
  };
  // Wrappers: open, next, previous, last (3021 silently), add, edit,
  // update, delete, under "Mail/Board".
  static const TableSpec kSpec;

  CMailRecordset() : PersonalRecordSet(kSpec) {}

  // The selection of the next open: a NULL text or a negative id keeps the
  // value held; `extra` replaces the extra condition when given.
  void Select(const char* folder, int32_t id, const char* msgid, const char* sender,
              store::Predicate extra = nullptr);

  // True when there is a current row (open, not before the first row, not
  // past the last).
  bool HasCurrent() const { return IsOpen() && !IsBOF() && !IsEOF(); }
  // The current row's ID; 0 without one.
  int32_t CurrentId() const;

  bool Prev() { return Logged("MovePrev Error:", [&] { MovePrev(); }); }
  bool Last() { return Logged("MoveLast Error:", [&] { MoveLast(); }, Quiet3021::kYes); }
  // The move to the first row, which has no wrapper: an empty cursor is the
  // ordinary case and writes nothing.
  void FirstQuiet() { Logged("MoveFirst Error:", [&] { MoveFirst(); }, Quiet3021::kYes); }
  bool EditLogged() { return Logged(contexts().edit, [&] { Edit(); }); }
  // The update wrapper with a result: 1 stored, 0 refused (the change is
  // cancelled and the row keeps its stored values).
  int UpdateLogged();
  // The delete wrapper: the delete and the step of the deletion counter of
  // the owner's database as one unit. 1 deleted.
  int DeleteLogged();
  // Moves to the first row of the cursor with this ID; false when none.
  bool FindId(int32_t id) { return find_by_number(*this, kId, id); }

 protected:
  store::Query GetDefaultSQL() override;

 private:
  std::string folder_;     // when not empty: フォルダー equals it
  int32_t id_ = -1;        // when greater than 0: ID equals it
  std::string msgid_;      // when not empty: MsgID equals it
  std::string sender_;     // when not empty: 送信者名 equals it
  store::Predicate extra_; // when set: must hold as well
};

// Every field of DB_MAIL: fill copies the whole row; store writes every column
// but ID as the record gives it (a date with year field 0 as now).
const FieldMap<DB_MAIL>& mail_fields();

// The board folder set: フォルダー is "受信トレイ", "送信トレイ" or "送信済みトレイ".
store::Predicate board_folders();

}  // namespace ziriz
