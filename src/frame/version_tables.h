// The Version tables of both kinds of database and their deletion counters.
#pragma once

#include <string_view>

#include "frame/record_set.h"

namespace ziriz {

// Column positions of a Version table.
enum VersionColumn { kVersionNumber, kDeletionCount };

// The SharedDatabase's Version table. It has no log name and no wrappers.
class CDataVersionRecordset : public SharedRecordSet {
 public:
  CDataVersionRecordset();
  // Adds n to the deletion counter, atomically across processes.
  void bump_deletion_counter(int n);
};

// The Version table of one PersonalDatabase (log name "UserVersion").
class CUserVersionRecordset : public PersonalRecordSet {
 public:
  CUserVersionRecordset();
  // Open wrapper ("Re Open", "Open Error:"); stores the owner first when one is given.
  bool OpenOwner(std::string_view owner);
  // Adds n to the deletion counter of the owner's database: 1 done, 0 when the
  // database could not be opened or the change failed.
  int bump_deletion_counter(std::string_view owner, int n);
};

// One counted delete in the SharedDatabase (a user or an address entry), on a
// temporary object. A failure never undoes or hides the delete.
void count_shared_deletion();
// One counted delete in an owner's PersonalDatabase (an address group, a mail).
void count_personal_deletion(std::string_view owner);

}  // namespace ziriz
