// Seeds a site made by `ziriz-admin init DIR` for the migrate benchmark
// (bench/migrate_bench.sh): USERS users, each with a PersonalDatabase of
// ROWS memos, through the store (one unit per database).
//
//   migrate_seed DIR USERS ROWS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/site_description.h"
#include "frame/store_engine.h"
#include "store/store_error.h"

using namespace ziriz;

// Writes all user rows to the shared database in one unit, then takes the users one by one: makes
// the personal database, inserts its memos in a unit of their own and closes it. Rows are built
// from the column lists of the table definitions, with a value and a "set" flag at each column's
// position. Both loops derive the owner name from the same number, which ties a personal database
// to its user row. A thrown std::exception ends the run with status 1.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: migrate_seed DIR USERS ROWS\n");
    return 2;
  }
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  const int users = std::atoi(argv[2]), rows = std::atoi(argv[3]);
  try {
    std::unique_ptr<store::Engine> engine = make_store_engine(dir + "data/", read_site_description(dir));
    if (!engine) throw store::StoreError(store::kCannotOpen, "no engine for " + dir);
    const store::TableDef& user_table = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
    const store::TableDef& memo = store::table_def(u8"メモ", store::DatabaseKind::kPersonal);
    {
      store::Connection& shared = engine->connect(store::DatabaseName::shared());
      store::Connection::Unit unit(shared);
      std::vector<store::Value> row(user_table.columns.size());
      // Only the name column is flagged below; the other columns keep an empty Value and a false
      // flag in each insert.
      std::vector<bool> set(user_table.columns.size(), false);
      const auto name = static_cast<std::size_t>(user_table.column_index(u8"ユーザー名"));
      set[name] = true;
      for (int u = 0; u < users; ++u) {
        // User 0 is u10000 and user 25 is u10025; starting at 10000 keeps the names equally long
        // up to 90000 users.
        row[name] = store::Value{"u" + std::to_string(10000 + u)};
        shared.insert_row(user_table, row, set);
      }
      unit.commit();
    }
    std::vector<store::Value> row(memo.columns.size());
    std::vector<bool> set(memo.columns.size(), false);
    for (int u = 0; u < users; ++u) {
      const std::string owner = "u" + std::to_string(10000 + u);
      // The || stops at the first failure, so ensure_personal runs only for a prepared owner, and
      // connect only after both succeeded.
      if (!engine->owners().prepare_owner(owner) || !engine->ensure_personal(owner))
        throw store::StoreError(store::kCannotOpen, "cannot make the database of " + owner);
      store::Connection& db = engine->connect(store::DatabaseName::personal(owner));
      store::Connection::Unit unit(db);
      for (int i = 0; i < rows; ++i) {
        for (std::size_t c = 0; c < memo.columns.size(); ++c) {
          // row and set are reused for all memos, so the flag starts false again and each case
          // must raise it.
          set[c] = false;
          switch (memo.columns[c].kind) {
            case store::ColumnKind::kText:
              row[c] = store::Value{"\x83\x81\x83\x82 " + std::to_string(i)};  // a title in Shift-JIS
              set[c] = true;
              break;
            case store::ColumnKind::kLongText:
              // Row 27 gives 27 % 26 = 1, thus eighty times 'b'.
              row[c] = store::Value{std::string(80, static_cast<char>('a' + i % 26))};
              set[c] = true;
              break;
            case store::ColumnKind::kLong:
            case store::ColumnKind::kYesNo:
              row[c] = store::Value{int64_t{i % 2}};
              set[c] = true;
              break;
            case store::ColumnKind::kDateTime:
              row[c] = store::Value{std::string("2026-12-24 10:00:00")};
              set[c] = true;
              break;
            // No value and no flag: the insert is not handed an id.
            case store::ColumnKind::kAutoId:
              break;
          }
        }
        db.insert_row(memo, row, set);
      }
      unit.commit();
      engine->close(store::DatabaseName::personal(owner));
    }
    engine->close_all();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "migrate_seed: %s\n", error.what());
    return 1;
  }
  return 0;
}
