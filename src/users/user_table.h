// CUserRecordSet: the users and bulletin boards of the SharedDatabase.
#pragma once

#include <string>
#include <string_view>

#include "frame/family_cursor.h"
#include "frame/record_set.h"
#include "ziriz.h"

namespace ziriz {

// The type of a bulletin board's row; an ordinary user's type is empty.
inline constexpr const char* kBoardType = "掲示板";

class CUserRecordSet : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column {
    kPassword, kName, kReading, kLogin, kAdmin, kPop3Id, kPop3Password, kOutMemo, kId, kReturnTime,
    kReturnAt, kState, kDestination, kContact, kLevel, kType, kFromAddress, kSendToAddress, kSignature1,
    kSignature2, kGroups, kMemo, kScheduleNotice, kMobileMail, kPop3Server, kSmtpServer
  };

  CUserRecordSet();

  // Open wrapper ("Re Open", "Open Error:") with the three filters (NULL as
  // empty): type empty lists ordinary users, "*" everyone, else that type;
  // a name lists only rows of that name. The group filter is kept for dbUserGet.
  bool OpenFiltered(const char* group, const char* name, const char* type);

  bool First() { return Logged("First Error:", [&] { MoveFirst(); }, Quiet3021::kYes); }
  bool Next() { return Logged("Next Error:", [&] { MoveNext(); }); }
  bool EditLogged() { return Logged("Edit Error:", [&] { Edit(); }); }
  // The update wrapper with a result: 1 stored, 0 refused (the edit is cancelled).
  int UpdateLogged();
  // The delete wrapper: on success adds 1 to the SharedDatabase's deletion counter.
  int DeleteLogged();

  // Moves to the first row named `name` (the store's comparison); false when none.
  bool FindName(std::string_view name);
  // True when there is a current row and it is named `name`.
  bool IsNamed(std::string_view name) const;
  // True when the current row's groups hold the group filter as a whole line.
  bool InGroupFilter() const;

  // Copies the current row into `rec`; false when a stored password cannot
  // be read back (no valid scramble key).
  bool Fill(DB_USER& rec) const;
  // Sets the row being edited from `rec` (all columns but ID and the three
  // whereabouts texts); false when a password cannot be scrambled.
  bool Store(const DB_USER& rec);

  const std::string& group_filter() const { return group_filter_; }

 protected:
  store::Query GetDefaultSQL() override;

 private:
  std::string group_filter_;  // applied by dbUserGet, not in the statement
  std::string name_filter_;
  std::string type_filter_;
};

// The User FamilyCursor, shared by the user listing and the identity operations.
FamilyCursor<CUserRecordSet>& user_cursor();

// True when the owner of a personal family exists: a user ("taro") or a
// board ("\Board\news", prefix in any ASCII case) of the User table. Owner
// names that would leave the data folder never exist.
int owner_exists(std::string_view owner);

}  // namespace ziriz
