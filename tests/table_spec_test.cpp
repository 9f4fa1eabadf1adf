// Every table class's column positions are the catalogue's.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/table_spec.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

// Checks the registered table specs against the catalogue in both directions. Calling def() on a
// spec compares its positions and column names with the catalogue and throws when they differ, and
// the names collected on the way show that no catalogue table lacks a spec.
TEST(TableSpecs, EveryClassNamesTheCatalogueColumnsInItsOrder) {
  const auto& specs = registered_table_specs();
  std::set<std::string> tables;
  for (const TableSpec* spec : specs) {
    EXPECT_NO_THROW(spec->def()) << spec->table << " (log name " << (spec->log_name ? spec->log_name : "-") << ")";
    tables.insert(spec->table);
  }
  // Every table of the catalogue is some class's.
  for (const store::TableDef& table : store::catalogue()) EXPECT_EQ(tables.count(table.name), 1u) << table.name;
}

TEST(TableSpecs, AColumnOutOfPlaceOrMissingIsRefused) {
  // Both names exist but stand in each other's place; the next spec leaves out the second column,
  // and the last has the right columns under the wrong database kind.
  const TableSpec swapped{u8"グループ一覧", store::DatabaseKind::kShared, "Group", {{0, u8"レベル"}, {1, u8"グループ名"}}};
  const TableSpec short_one{u8"グループ一覧", store::DatabaseKind::kShared, "Group", {{0, u8"グループ名"}}};
  const TableSpec wrong_kind{u8"グループ一覧", store::DatabaseKind::kPersonal, "Group", {{0, u8"グループ名"}, {1, u8"レベル"}}};
  for (const TableSpec* spec : {&swapped, &short_one, &wrong_kind}) {
    try {
      spec->def();
      ADD_FAILURE() << "accepted";
    } catch (const store::StoreError& e) {
      EXPECT_TRUE(e.number() == store::kItemNotFound || e.number() == store::kTableNotFound) << e.number();
    }
  }
}

}  // namespace
}  // namespace ziriz
