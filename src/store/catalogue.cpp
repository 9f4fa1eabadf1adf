// The schema catalogue: both kinds of database, table by table.
//
// Columns are listed in each table class's binding order, which is also the
// order of the columns in the created table. Every name is written once, in
// UTF-8 source; ZIRIZ_COLUMN and ZIRIZ_TABLE_NAMES give its UTF-8 form (schema,
// rendered SQL) and its Shift-JIS form (caller statements, sort texts).
//
// How the indexes were chosen: a table gets an index only for a column that one
// of its families filters on, sorts by, or searches for a name in before it adds
// one (the "added at most once" tests), and for nothing else. The auto-numbered
// ID is the row id already, so ID selections need no index of their own. Where
// an equality filter goes with a sort or a range on a second column (mail of one
// folder in ID order, schedules of one owner by start, one facility's
// reservations near a time for the clash test) the index has both, in that
// order. Yes/No marks are not indexed,
// except the unread mark of the contact notes, which the unread listing and the
// unread test select on. Tables that are always read whole (the system row, the
// destination list, Version) and caller-chosen sort orders (tasks) get none.
// No index is unique: names that must be unique are kept so by the families
// inside one transaction, not by the store.
//
// The store compares texts under its own comparison, which no collation of an
// index gives: on SQLite, every text column named in an index here also gets a
// folded key that the engine keeps (its folded_keys.h), and each
// index a twin over those keys, so equality, ranges and sorts on these columns
// are index searches. Date and number keys are used as they are.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "store/schema.h"
#include "store/store_error.h"

namespace ziriz::store {
namespace {

std::vector<TableDef> build_catalogue() {
  using enum DatabaseKind;
  std::vector<TableDef> tables;

  // ---- SharedDatabase ------------------------------------------------------

  // Users and bulletin boards. Listings filter on the type and the name and
  // sort by reading; owner tests and finds look a row up by name. The ID is a
  // plain number that no operation writes: an added user leaves it empty.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("ユーザー情報"),
      kShared,
      {
          ZIRIZ_COLUMN("パスワード", kText),
          ZIRIZ_COLUMN("ユーザー名", kText),
          ZIRIZ_COLUMN("よみ", kText),
          ZIRIZ_COLUMN("ログイン", kText),
          ZIRIZ_COLUMN("管理者", kYesNo),
          ZIRIZ_COLUMN("POP3ID", kText),
          ZIRIZ_COLUMN("POP3Password", kText),
          ZIRIZ_COLUMN("外出メモ", kLongText),
          ZIRIZ_COLUMN("ID", kLong),
          ZIRIZ_COLUMN("戻り予定時間", kLong),
          ZIRIZ_COLUMN("戻り予定時刻", kDateTime),
          ZIRIZ_COLUMN("状態", kText),
          ZIRIZ_COLUMN("外出先", kText),
          ZIRIZ_COLUMN("連絡", kText),
          ZIRIZ_COLUMN("レベル", kLong),
          ZIRIZ_COLUMN("タイプ", kText),
          ZIRIZ_COLUMN("Fromアドレス", kText),
          ZIRIZ_COLUMN("送信先アドレス", kText),
          ZIRIZ_COLUMN("署名1", kLongText),
          ZIRIZ_COLUMN("署名2", kLongText),
          ZIRIZ_COLUMN("グループ", kLongText),
          ZIRIZ_COLUMN("メモ", kLongText),
          ZIRIZ_COLUMN("スケジュール通知", kYesNo),
          ZIRIZ_COLUMN("携帯メール", kText),
          ZIRIZ_COLUMN("POP3アドレス", kText),
          ZIRIZ_COLUMN("SMTPアドレス", kText),
      },
      {
          // A user by name is listed, as every listing of users, by reading:
          // the name index holds the reading after it.
          {u8"idx_ユーザー情報_ユーザー名_よみ", {u8"ユーザー名", u8"よみ"}},
          {u8"idx_ユーザー情報_よみ", {u8"よみ"}},
      },
  });

  // Organisation groups: found by name before one is added, renamed or deleted.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("グループ一覧"),
      kShared,
      {
          ZIRIZ_COLUMN("グループ名", kText),
          ZIRIZ_COLUMN("レベル", kLong),
      },
      {
          {u8"idx_グループ一覧_グループ名", {u8"グループ名"}},
      },
  });

  // The address book: every view is sorted by reading and may be narrowed to a
  // reading range (the kana rows) or to one address group. The owner condition
  // is an OR with the public mark and gains nothing from an index of its own;
  // the reading index carries the owner and the mark, so that a kana row of
  // one user's view is chosen from the index alone and only the listed rows
  // are read. The ID comes right after the reading: entries of one reading
  // are listed in ID order, which the index then gives without a sort.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("アドレス帳"),
      kShared,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("タイトル", kText),
          ZIRIZ_COLUMN("会社名", kText),
          ZIRIZ_COLUMN("所有者", kText),
          ZIRIZ_COLUMN("グループ名", kText),
          ZIRIZ_COLUMN("よみ", kText),
          ZIRIZ_COLUMN("会社FAX1", kText),
          ZIRIZ_COLUMN("会社FAX2", kText),
          ZIRIZ_COLUMN("会社ホームページ", kText),
          ZIRIZ_COLUMN("会社市町村", kText),
          ZIRIZ_COLUMN("会社電子メール", kText),
          ZIRIZ_COLUMN("会社電話番号1", kText),
          ZIRIZ_COLUMN("会社電話番号2", kText),
          ZIRIZ_COLUMN("会社都道府県", kText),
          ZIRIZ_COLUMN("会社番地", kText),
          ZIRIZ_COLUMN("会社郵便番号", kText),
          ZIRIZ_COLUMN("自宅FAX", kText),
          ZIRIZ_COLUMN("自宅ホームページ", kText),
          ZIRIZ_COLUMN("自宅携帯電話", kText),
          ZIRIZ_COLUMN("自宅電子メール", kText),
          ZIRIZ_COLUMN("自宅電話番号1", kText),
          ZIRIZ_COLUMN("自宅電話番号2", kText),
          ZIRIZ_COLUMN("自宅市町村", kText),
          ZIRIZ_COLUMN("自宅都道府県", kText),
          ZIRIZ_COLUMN("自宅番地", kText),
          ZIRIZ_COLUMN("自宅郵便番号", kText),
          ZIRIZ_COLUMN("姓よみ", kText),
          // The surname column is named with 性 (90 AB), not 姓 (90 A9) as in
          // the reading column before it.
          ZIRIZ_COLUMN("性", kText),
          ZIRIZ_COLUMN("備考", kLongText),
          ZIRIZ_COLUMN("名", kText),
          ZIRIZ_COLUMN("名よみ", kText),
          ZIRIZ_COLUMN("レベル", kLong),
          ZIRIZ_COLUMN("公開", kYesNo),
      },
      {
          {u8"idx_アドレス帳_よみ_ID_所有者_公開", {u8"よみ", u8"ID", u8"所有者", u8"公開"}},
          {u8"idx_アドレス帳_グループ名", {u8"グループ名"}},
      },
  });

  // Schedules: listings of one owner (or of nobody) sorted by start, and the day
  // and period views, which bound the start from above and the end from below.
  // The views read the end indexes (of every owner, of one owner or of
  // nobody) from their first day on; each index holds both dates, so a view
  // tests both in the index and reads only the rows it selects. The start
  // index serves listings in start order and caller conditions on the start;
  // the owner's start index serves a listing of one owner that goes on from
  // a start within its days (each later batch of a day view of one owner
  // reads from the last start it handed out up to the day's end only).
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("スケジュール"),
      kShared,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("コメント", kLongText),
          ZIRIZ_COLUMN("件名", kText),
          ZIRIZ_COLUMN("終日", kYesNo),
          ZIRIZ_COLUMN("所有者", kText),
          ZIRIZ_COLUMN("場所", kText),
          ZIRIZ_COLUMN("開始", kDateTime),
          ZIRIZ_COLUMN("終了", kDateTime),
          ZIRIZ_COLUMN("予定の公開", kYesNo),
          ZIRIZ_COLUMN("アラーム", kLong),
          ZIRIZ_COLUMN("繰り返し", kLong),
          ZIRIZ_COLUMN("繰返開始", kDateTime),
          ZIRIZ_COLUMN("繰返終了", kDateTime),
          ZIRIZ_COLUMN("優先度", kText),
          ZIRIZ_COLUMN("繰り返しタイプ", kLong),
          ZIRIZ_COLUMN("会議の準備", kLong),
      },
      {
          {u8"idx_スケジュール_所有者_終了", {u8"所有者", u8"終了", u8"開始"}},
          {u8"idx_スケジュール_所有者_開始", {u8"所有者", u8"開始", u8"終了"}},
          {u8"idx_スケジュール_開始", {u8"開始", u8"終了"}},
          {u8"idx_スケジュール_終了", {u8"終了", u8"開始"}},
      },
  });

  // Tasks: listings of one owner and of one category; the sort order is the
  // caller's choice of any columns, of which one owner's tasks by due date
  // (also before a further key) is indexed.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("タスク"),
      kShared,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("タイトル", kText),
          ZIRIZ_COLUMN("依頼者", kText),
          ZIRIZ_COLUMN("開始日", kDateTime),
          ZIRIZ_COLUMN("期限", kDateTime),
          ZIRIZ_COLUMN("所有者", kText),
          ZIRIZ_COLUMN("進捗状況", kText),
          ZIRIZ_COLUMN("備考", kLongText),
          ZIRIZ_COLUMN("分類項目", kText),
          ZIRIZ_COLUMN("優先度", kText),
      },
      {
          {u8"idx_タスク_所有者", {u8"所有者"}},
          {u8"idx_タスク_所有者_期限", {u8"所有者", u8"期限"}},
          {u8"idx_タスク_分類項目", {u8"分類項目"}},
      },
  });

  // The list of usual destinations, always read whole.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("外出先"),
      kShared,
      {
          ZIRIZ_COLUMN("名称", kText),
      },
      {},
  });

  // Facilities: found by name before one is added, renamed or deleted, and by
  // the schedules that reserve one.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("設備名一覧"),
      kShared,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("設備名", kText),
          ZIRIZ_COLUMN("レベル", kLong),
      },
      {
          {u8"idx_設備名一覧_設備名", {u8"設備名"}},
      },
  });

  // Reservations: the clash test reads one facility's reservations whose start
  // lies within a day before the slot (their lengths in the index, so that the
  // store decides most of them without reading the row), and its few longer
  // ones by length; listings select by facility, by day, or both.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("設備予約"),
      kShared,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("タイトル", kText),
          ZIRIZ_COLUMN("開始日時", kDateTime),
          ZIRIZ_COLUMN("設備名", kText),
          ZIRIZ_COLUMN("備考", kLongText),
          ZIRIZ_COLUMN("予約者", kText),
          ZIRIZ_COLUMN("利用時間", kLong),
          ZIRIZ_COLUMN("人数", kLong),
          ZIRIZ_COLUMN("利用者", kText),
          ZIRIZ_COLUMN("アラーム", kLong),
      },
      {
          {u8"idx_設備予約_設備名_開始日時", {u8"設備名", u8"開始日時", u8"利用時間"}},
          {u8"idx_設備予約_設備名_利用時間", {u8"設備名", u8"利用時間"}},
          {u8"idx_設備予約_開始日時", {u8"開始日時"}},
      },
  });

  // The one row of mail-server settings. Its ID is a plain number: the row
  // that an update adds to an empty table leaves it empty.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("システム"),
      kShared,
      {
          ZIRIZ_COLUMN("ID", kLong),
          ZIRIZ_COLUMN("POP3アドレス", kText),
          ZIRIZ_COLUMN("SMTPアドレス", kText),
          ZIRIZ_COLUMN("POP3ポート", kLong),
          ZIRIZ_COLUMN("SMTPポート", kLong),
          ZIRIZ_COLUMN("タイムアウト", kLong),
      },
      {},
  });

  // The deletion counter of the database (first row only).
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("Version"),
      kShared,
      {
          ZIRIZ_COLUMN("Version", kLong),
          ZIRIZ_COLUMN("削除数", kLong),
      },
      {},
  });

  // ---- PersonalDatabase (the template of every user's and board's file) ----

  // Address group names: found by name before one is added or removed.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("アドレスグループ"),
      kPersonal,
      {
          ZIRIZ_COLUMN("グループ名", kText),
      },
      {
          {u8"idx_アドレスグループ_グループ名", {u8"グループ名"}},
      },
  });

  // Mail folders: found by name before one is added or removed.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("メールトレイ一覧"),
      kPersonal,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("フォルダー名", kText),
          ZIRIZ_COLUMN("変更不可", kYesNo),
      },
      {
          {u8"idx_メールトレイ一覧_フォルダー名", {u8"フォルダー名"}},
      },
  });

  // Mail and board posts, always in ID order: listings of one folder, the
  // message-ID lookup that tells whether a fetched message is already stored,
  // and a board's posts of one sender.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("メール"),
      kPersonal,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("コメント元ID", kLong),
          ZIRIZ_COLUMN("タイトル", kText),
          ZIRIZ_COLUMN("メッセージ", kLongText),
          ZIRIZ_COLUMN("送信者名", kText),
          ZIRIZ_COLUMN("日付", kDateTime),
          ZIRIZ_COLUMN("読出済み", kYesNo),
          ZIRIZ_COLUMN("フォルダー", kText),
          ZIRIZ_COLUMN("送信者アドレス", kText),
          ZIRIZ_COLUMN("BCC", kLongText),
          ZIRIZ_COLUMN("CC", kLongText),
          ZIRIZ_COLUMN("TO", kLongText),
          ZIRIZ_COLUMN("ヘッダー", kLongText),
          ZIRIZ_COLUMN("MsgID", kText),
          ZIRIZ_COLUMN("キーワードポイント", kLong),
          ZIRIZ_COLUMN("キーワード数", kLong),
          ZIRIZ_COLUMN("読出日", kDateTime),
      },
      {
          {u8"idx_メール_フォルダー_ID", {u8"フォルダー", u8"ID"}},
          {u8"idx_メール_MsgID", {u8"MsgID"}},
          {u8"idx_メール_送信者名", {u8"送信者名"}},
      },
  });

  // Contact notes: the unread ones are listed and tested for on their own.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("連絡メモ"),
      kPersonal,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("メモ", kLongText),
          ZIRIZ_COLUMN("登録者", kText),
          ZIRIZ_COLUMN("日時", kDateTime),
          ZIRIZ_COLUMN("連絡先", kText),
          ZIRIZ_COLUMN("読出済み", kYesNo),
      },
      {
          {u8"idx_連絡メモ_読出済み", {u8"読出済み"}},
      },
  });

  // Memos: read whole or by ID.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("メモ"),
      kPersonal,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("タイトル", kText),
          ZIRIZ_COLUMN("メッセージ", kLongText),
          ZIRIZ_COLUMN("添付ファイル", kText),
          ZIRIZ_COLUMN("登録日", kDateTime),
          ZIRIZ_COLUMN("登録者", kText),
          ZIRIZ_COLUMN("分類", kText),
      },
      {},
  });

  // Diary entries: selected and found by their date.
  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("ダイアリ"),
      kPersonal,
      {
          ZIRIZ_COLUMN("ID", kAutoId),
          ZIRIZ_COLUMN("ダイアリ", kLongText),
          ZIRIZ_COLUMN("何の日", kText),
          ZIRIZ_COLUMN("気温", kLong),
          ZIRIZ_COLUMN("天候", kText),
          ZIRIZ_COLUMN("添付ファイル", kText),
          ZIRIZ_COLUMN("日付", kDateTime),
          ZIRIZ_COLUMN("表題", kText),
      },
      {
          {u8"idx_ダイアリ_日付", {u8"日付"}},
      },
  });

  tables.push_back(TableDef{
      ZIRIZ_TABLE_NAMES("Version"),
      kPersonal,
      {
          ZIRIZ_COLUMN("Version", kLong),
          ZIRIZ_COLUMN("削除数", kLong),
      },
      {},
  });

  return tables;
}

}  // namespace

int TableDef::column_index(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (name == columns[i].name || name == columns[i].sjis_name) return static_cast<int>(i);
  }
  return -1;
}

const std::vector<TableDef>& catalogue() {
  // Never destroyed: a process's exit need not free it table by table.
  static const std::vector<TableDef>& tables = *new std::vector<TableDef>(build_catalogue());
  return tables;
}

const TableDef& table_def(std::string_view name) {
  const auto& tables = catalogue();
  auto it = std::find_if(tables.begin(), tables.end(),
                         [&](const TableDef& t) { return name == t.name; });
  if (it == tables.end()) fail(kTableNotFound, std::string(name));
  return *it;
}

const TableDef& table_def(std::string_view name, DatabaseKind kind) {
  const auto& tables = catalogue();
  auto it = std::find_if(tables.begin(), tables.end(), [&](const TableDef& t) {
    return t.database == kind && name == t.name;
  });
  if (it == tables.end()) fail(kTableNotFound, std::string(name));
  return *it;
}

}  // namespace ziriz::store
