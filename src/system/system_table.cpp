/*
 * Ties the column numbers of CSystemRecordset to the Japanese table and column names in the shared
 * database, and registers that spec.
 */
#include "system/system_table.h"

namespace ziriz {

// Pairs follow the enum, which sets the binding order.
const TableSpec CSystemRecordset::kSpec{
    .table = u8"システム",
    .database = store::DatabaseKind::kShared,
    .log_name = "System",
    .columns = {{CSystemRecordset::kId, u8"ID"},
                {CSystemRecordset::kPop3Server, u8"POP3アドレス"},
                {CSystemRecordset::kSmtpServer, u8"SMTPアドレス"},
                {CSystemRecordset::kPop3Port, u8"POP3ポート"},
                {CSystemRecordset::kSmtpPort, u8"SMTPポート"},
                {CSystemRecordset::kTimeout, u8"タイムアウト"}},
};
ZIRIZ_REGISTER_TABLE_SPEC(CSystemRecordset::kSpec);

}  // namespace ziriz
