// The description of a table class: its table in the catalogue, its columns
// in the order of the class's enum, its log name and the context texts of
// its logging wrappers.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "store/schema.h"

namespace ziriz {

// The context texts a class's wrappers write before a failure's message.
struct LogContexts {
  const char* open = "Open Error:";
  const char* get = "Get Error:";
  const char* first = "MoveFirst Error:";
  const char* next = "MoveNext Error:";
  const char* find = "Find Error:";
  const char* add = "AddNew Error:";
  const char* edit = "Edit Error:";
  const char* update = "Update Error:";
  const char* remove = "Delete Error:";
  bool first_quiet = false;  // "no current record" on a first move is not logged
};

struct TableSpec {
  const char* table;                 // UTF-8 name in the catalogue
  store::DatabaseKind database;      // which kind of database holds it
  const char* log_name;              // null for a class that logs nothing
  // Every column of the table: the class's enumerator and the UTF-8 name of
  // the catalogue's column at that position.
  std::vector<std::pair<int, const char*>> columns;
  LogContexts contexts = {};

  // The catalogue's table, checked on first use: each enumerator must be the
  // position of its column in the catalogue, and every column must be named. Throws StoreError (3078 no such
  // table, 3265 a column out of place).
  const store::TableDef& def() const;

  mutable const store::TableDef* resolved_ = nullptr;  // set by the first def(); not part of the description
};

// Every spec that a table class registered (ZIRIZ_TABLE_CLASS), for the test
// that pins every class's column positions to the catalogue.
const std::vector<const TableSpec*>& registered_table_specs();

struct TableSpecRegistration {
  explicit TableSpecRegistration(const TableSpec& spec);
};

}  // namespace ziriz

#define ZIRIZ_SPEC_CONCAT2(a, b) a##b
#define ZIRIZ_SPEC_CONCAT(a, b) ZIRIZ_SPEC_CONCAT2(a, b)
// Registers a table class's spec at start-up.
#define ZIRIZ_REGISTER_TABLE_SPEC(spec) \
  static const ::ziriz::TableSpecRegistration ZIRIZ_SPEC_CONCAT(table_spec_registration_, __LINE__)(spec)
