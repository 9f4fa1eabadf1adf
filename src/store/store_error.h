// Failures of the record store: an error number and a description, numbered
// as the original engine numbered those that callers and the ErrorLog show.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ziriz::store {

enum ErrorNumber : int32_t {
  kUpdateWithoutEdit = 3020,   // update or cancel without add or edit
  kNoCurrentRecord = 3021,     // no current record
  kDuplicateKey = 3022,        // a unique index refused the row
  kFileNotFound = 3024,        // database file missing
  kDiskFull = 3026,            // not enough space on disk
  kInvalidPath = 3044,         // the path is refused
  kCannotOpen = 3051,          // cannot open the file (permission, ...)
  kSyntaxError = 3075,         // a statement the parser refuses
  kTableNotFound = 3078,       // no such table
  kFieldTooSmall = 3163,       // a text longer than its column
  kRecordDeleted = 3167,       // the current row was deleted
  kDataChanged = 3197,         // another writer changed the row's columns since it was read
  kLocked = 3260,              // locked by another process
  kItemNotFound = 3265,        // no such column
  kUnrecognizedFormat = 3343,  // the file is not a database
  kObjectClosed = 3420,        // the cursor is not open
  kTypeMismatch = 3464,        // value of the wrong kind for a column
  kCorrupt = 3049,             // the database file is damaged
  kLinkInSite = 3998,          // a symbolic link where a file or folder of the site belongs (ours)
  kStoreFailure = 3999,        // any other failure of the store (ours)
};

// Thrown by every operation of the store that fails.
class StoreError : public std::runtime_error {
 public:
  StoreError(int32_t number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int32_t number() const { return number_; }
  const char* description() const { return what(); }

 private:
  int32_t number_;
};

// The description the store gives with `number`; `detail` fills the name of a
// file or the text of a refused statement where the message shows one.
std::string error_description(int32_t number, const std::string& detail = {});

// Throws StoreError(number, error_description(number, detail)).
[[noreturn]] void fail(int32_t number, const std::string& detail = {});

}  // namespace ziriz::store
