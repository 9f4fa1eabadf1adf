// CUserRecordSet: the users and bulletin boards of the SharedDatabase.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "frame/family_api.h"
#include "frame/owner_data.h"
#include "frame/owner_rename.h"
#include "ziriz.h"

namespace ziriz {

class CUserRecordSet : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column {
    kPassword, kName, kReading, kLogin, kAdmin, kPop3Id, kPop3Password, kOutMemo, kId, kReturnTime,
    kReturnAt, kState, kDestination, kContact, kLevel, kType, kFromAddress, kSendToAddress, kSignature1,
    kSignature2, kGroups, kMemo, kScheduleNotice, kMobileMail, kPop3Server, kSmtpServer
  };
  // Moves log "First Error:" (3021 silently) and "Next Error:".
  static const TableSpec kSpec;

  CUserRecordSet() : SharedRecordSet(kSpec) {}

  // Open wrapper ("Re Open", "Open Error:") with the three filters (NULL as
  // empty): type empty lists ordinary users, "*" everyone, else that type;
  // a name lists only rows of that name. The group filter is kept for
  // dbUserGet, which alone it limits: the open marks the rows whose groups
  // hold it, so that Get steps over the others without reading them.
  bool OpenFiltered(const char* group, const char* name, const char* type) {
    SetFilters(group, name, type);
    return OpenLogged(contexts().open);
  }
  // The filters of the next open.
  void SetFilters(const char* group, const char* name, const char* type);

  bool EditLogged() { return Logged("Edit Error:", [&] { Edit(); }); }
  // The update wrapper with a result: 1 stored, 0 refused (the edit is cancelled).
  int UpdateLogged();
  // The delete wrapper: on success adds 1 to the SharedDatabase's deletion counter.
  int DeleteLogged();

  // Moves to the first row named `name` (the store's comparison); false when none.
  bool FindName(std::string_view name) { return find_by_text(*this, kName, name); }
  // True when there is a current row and it is named `name`.
  bool IsNamed(std::string_view name) const;
  // True when the current row's groups hold the group filter as a whole line.
  bool InGroupFilter() const;
  // True when the current row was marked at the open and its groups still
  // hold the group filter.
  bool IsGroupMember() const;
  // The next-move wrapper to the next row marked at the open ("Next Error:");
  // at the end when there is none.
  bool NextGroupMember();
  // The next-move wrapper that leaves the row unread until it is looked at
  // (the advance of a Get under a group filter).
  bool StepNext();

  const std::string& group_filter() const { return group_filter_; }

 protected:
  store::Query GetDefaultSQL() override;
  // On the SharedDatabase, a rename that a crashed process left unfinished
  // is ended first (unless a rename is under way); with a group filter, the
  // rows of the statement whose groups hold it are marked.
  void OnConnected(store::Connection& db) override;

 private:
  store::Predicate filter() const;  // the type and name filters
  std::string group_filter_;  // applied by dbUserGet, not in the statement
  std::string name_filter_;
  std::string type_filter_;
  std::unordered_set<int64_t> members_;  // ids of the rows the group filter held at the open
};

// True when `name` may name a user or a board: a name its folder can carry
// (not empty, no '/', NUL, "." or "..", no backslash outside double-byte
// characters) on one line (no CR or LF).
bool is_user_name(std::string_view name);

// Every field of DB_USER: a fill copies the whole row (false when a stored
// password cannot be read back: no valid scramble key); a store sets every
// column but ID and the three whereabouts texts (false when a password cannot
// be scrambled, so none is ever stored in the clear).
const FieldMap<DB_USER>& user_fields();

// The User FamilyCursor, shared by the user listing and the identity operations.
FamilyCursor<CUserRecordSet>& user_cursor();

}  // namespace ziriz
