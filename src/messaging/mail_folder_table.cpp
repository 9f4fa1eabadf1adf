/*
 * Binds the mail folder recordset to its table in the owner's personal database and registers that
 * binding for the table's three columns.
 */
#include "messaging/mail_folder_table.h"

namespace ziriz {

const TableSpec CMailFolderRecordset::kSpec{
    .table = u8"メールトレイ一覧",
    .database = store::DatabaseKind::kPersonal,
    .log_name = "Mail/Board Folder",
    .columns = {{CMailFolderRecordset::kId, "ID"},
                {CMailFolderRecordset::kName, u8"フォルダー名"},
                {CMailFolderRecordset::kFixed, u8"変更不可"}},
};
ZIRIZ_REGISTER_TABLE_SPEC(CMailFolderRecordset::kSpec);

}  // namespace ziriz
