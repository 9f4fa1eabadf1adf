// A row added together with the reservation of a facility that it links to,
// described whole, so that an engine whose every statement is a round trip
// to a server can test the facility and store both rows in one statement
// under the database's unit lock. The family that reserves describes the
// rule; an engine that does not take such descriptions answers nothing, and
// the family then runs the same rule as a unit of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/date_time.h"
#include "store/predicate.h"
#include "store/schema.h"
#include "store/value.h"

namespace ziriz::store {

struct ReservedAdd {
  // The row added to `table`: `values` where `set` (binding order). Its
  // `link` column takes the reservation's ID, -1 when the facility is taken,
  // 0 when the facility is not listed; where it is listed, its `end` column
  // takes `listed_end` instead of its value.
  const TableDef* table = nullptr;
  std::vector<Value> values;
  std::vector<bool> set;
  int link = 0;
  int end = 0;
  Value listed_end;

  // The facility is listed when a row of `list` holds `facility` in its
  // `list_name` column byte for byte (among the rows the store's comparison
  // finds equal).
  const TableDef* list = nullptr;
  int list_name = 0;
  std::string facility;

  // The reservation added to `reservations` (`reservation` where
  // `reservation_set`) unless a row that one of `candidates` selects holds
  // a minute of first..last: a row holds the minutes from its `start`
  // column's minute (seconds dropped) on, as many as its `minutes` column
  // says (a row without a start or with fewer than one minute holds none).
  // Every row that holds such a minute is among those the candidates
  // select. Each candidate's order is one an index of the table serves, so
  // that the test reads the rows near the slot whatever the store guesses of
  // how many there are.
  const TableDef* reservations = nullptr;
  std::vector<Value> reservation;
  std::vector<bool> reservation_set;
  std::vector<Query> candidates;
  int start = 0;
  int minutes = 0;
  DateTime first, last;  // minutes of the slot, seconds 0
};

// What the engine stored: the row's ID, the link it took, and the row as
// stored (binding order).
struct ReservedAddResult {
  int64_t id = 0;
  int64_t link = 0;
  std::vector<Value> row;
};

}  // namespace ziriz::store
