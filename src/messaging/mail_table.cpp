/*
 * Binds the mail recordset to its table, turns the selection criteria into the query it opens
 * with, and maps DB_MAIL records to columns. Select must run before the open, because
 * GetDefaultSQL reads the criteria it stored. The Mail and Board families share this class; Board
 * adds board_folders() as an extra condition.
 */
#include "messaging/mail_table.h"

#include "frame/version_tables.h"

namespace ziriz {

using Rs = CMailRecordset;

const TableSpec CMailRecordset::kSpec{
    .table = u8"メール",
    .database = store::DatabaseKind::kPersonal,
    .log_name = "Mail/Board",
    .columns = {
        {Rs::kId, "ID"},
        {Rs::kCommentSourceId, u8"コメント元ID"},
        {Rs::kTitle, u8"タイトル"},
        {Rs::kMessage, u8"メッセージ"},
        {Rs::kSenderName, u8"送信者名"},
        {Rs::kDate, u8"日付"},
        {Rs::kRead, u8"読出済み"},
        {Rs::kFolder, u8"フォルダー"},
        {Rs::kSenderAddress, u8"送信者アドレス"},
        {Rs::kBcc, "BCC"},
        {Rs::kCc, "CC"},
        {Rs::kTo, "TO"},
        {Rs::kHeader, u8"ヘッダー"},
        {Rs::kMsgId, "MsgID"},
        {Rs::kKeywordPoints, u8"キーワードポイント"},
        {Rs::kKeywordCount, u8"キーワード数"},
        {Rs::kReadDate, u8"読出日"},
    },
};
ZIRIZ_REGISTER_TABLE_SPEC(CMailRecordset::kSpec);

// A null pointer, a negative ID or an empty predicate keeps the earlier criterion. An empty string
// or ID 0 replaces it, and GetDefaultSQL then leaves that condition out.
void CMailRecordset::Select(const char* folder, int32_t id, const char* msgid, const char* sender,
                            store::Predicate extra) {
  if (folder != nullptr) folder_ = folder;
  if (id >= 0) id_ = id;
  if (msgid != nullptr) msgid_ = msgid;
  if (sender != nullptr) sender_ = sender;
  if (extra) extra_ = std::move(extra);
}

// Joins the criteria that are set with AND. For example, ID 7 with board_folders() finds post 7
// only while it is in one of the board's three folders. Sorting by ID lets a board append reach
// its new post with Last().
store::Query CMailRecordset::GetDefaultSQL() {
  store::Predicate filter;
  if (!folder_.empty()) filter = store::equals(kFolder, store::text_value(folder_));
  if (!msgid_.empty()) filter = store::both(filter, store::equals(kMsgId, store::text_value(msgid_)));
  if (!sender_.empty()) filter = store::both(filter, store::equals(kSenderName, store::text_value(sender_)));
  if (id_ > 0) filter = store::both(filter, store::equals(kId, store::long_value(id_)));
  if (extra_) filter = store::both(filter, extra_);
  return store::Query{&table(), filter, {store::SortKey{kId}}};
}

int32_t CMailRecordset::CurrentId() const { return HasCurrent() ? number(kId) : 0; }

int CMailRecordset::UpdateLogged() {
  if (Logged(contexts().update, [&] { Update(); })) return 1;
  // Drops the pending edit after a failed update; this has its own Logged call because the cancel
  // can fail too.
  Logged(contexts().update, [&] { CancelUpdate(); });
  return 0;
}

int CMailRecordset::DeleteLogged() {
  return Logged(contexts().remove, [&] {
    // Delete and count run in one unit, but count_personal_deletion returns nothing, so a count
    // that failed to open or update does not turn the delete into a failure.
    AsUnit([&] {
      Delete();
      count_personal_deletion(owner());
    });
  }) ? 1 : 0;
}

const FieldMap<DB_MAIL>& mail_fields() {
  // The store order is the order in which a mail record is written.
  static const FieldMap<DB_MAIL> fields{
      number_field(&DB_MAIL::id, Rs::kId, Copy::kFillOnly),
      number_field(&DB_MAIL::commentSourceId, Rs::kCommentSourceId),
      whole_char_text_field(&DB_MAIL::folder, Rs::kFolder),
      whole_char_text_field(&DB_MAIL::title, Rs::kTitle),
      whole_char_text_field(&DB_MAIL::senderAddress, Rs::kSenderAddress),
      whole_char_text_field(&DB_MAIL::senderName, Rs::kSenderName),
      date_or_now_field(&DB_MAIL::date, Rs::kDate),
      whole_char_text_field(&DB_MAIL::message, Rs::kMessage),
      yes_no_field(&DB_MAIL::read, Rs::kRead),
      number_field(&DB_MAIL::keywordCount, Rs::kKeywordCount),
      number_field(&DB_MAIL::keywordPoints, Rs::kKeywordPoints),
      whole_char_text_field(&DB_MAIL::header, Rs::kHeader),
      whole_char_text_field(&DB_MAIL::to, Rs::kTo),
      whole_char_text_field(&DB_MAIL::cc, Rs::kCc),
      whole_char_text_field(&DB_MAIL::bcc, Rs::kBcc),
      whole_char_text_field(&DB_MAIL::msgId, Rs::kMsgId),
      date_field(&DB_MAIL::readDate, Rs::kReadDate),
  };
  return fields;
}

// Plain posts are stored in the inbox and forwarded ones in the outbox. Moving a post to any
// folder outside these three takes it off the board and out of the post limit.
store::Predicate board_folders() {
  return store::either(store::either(store::equals(Rs::kFolder, store::text_value(kInbox)),
                                     store::equals(Rs::kFolder, store::text_value(kOutbox))),
                       store::equals(Rs::kFolder, store::text_value(kSent)));
}

}  // namespace ziriz
