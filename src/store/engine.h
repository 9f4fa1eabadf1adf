// The record store's engine: what the rest of the library asks of whatever
// keeps the databases. Above store/<engine>/ a database is named by what it
// is, never by where an engine keeps it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/connection.h"
#include "store/owner_rename.h"
#include "store/owner_store.h"
#include "store/schema.h"

namespace ziriz::store {

// A database of the site: the SharedDatabase, the template that new
// PersonalDatabases are made from, or one owner's PersonalDatabase.
struct DatabaseName {
  enum class Role { kShared, kTemplate, kPersonal };
  Role role = Role::kShared;
  std::string owner;  // kPersonal: the owner name ("taro", "\Board\news")

  static DatabaseName shared() { return {Role::kShared, {}}; }
  static DatabaseName personal_template() { return {Role::kTemplate, {}}; }
  static DatabaseName personal(std::string_view owner) { return {Role::kPersonal, std::string(owner)}; }
  // The tables such a database holds.
  DatabaseKind kind() const { return role == Role::kShared ? DatabaseKind::kShared : DatabaseKind::kPersonal; }
  bool operator==(const DatabaseName&) const = default;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // The process's connection to an existing database, opened on first use and
  // shared by every cursor on it. Throws StoreError (3024 when it does not exist).
  virtual Connection& connect(const DatabaseName& name) = 0;
  // A connection of its own to an existing database, shared with nothing
  // else of this process: it sees and does what another process would (a
  // stand-in for another writer). Throws StoreError (3024 when it does not
  // exist).
  virtual std::unique_ptr<Connection> connect_apart(const DatabaseName& name) = 0;
  // True when the database exists.
  virtual bool exists(const DatabaseName& name) = 0;
  // How a report names the database (as Maintenance::where).
  virtual std::string where(const DatabaseName& name) = 0;
  // Creates a database that does not exist yet with every table of its kind,
  // one Version row, and what `seed` adds, as one step: it is never seen half
  // made, and an existing one is never touched. Throws StoreError.
  virtual void create(const DatabaseName& name, const std::function<void(Connection&)>& seed) = 0;
  // Makes the owner's PersonalDatabase from the template unless it exists;
  // false when it cannot be made. Throws StoreError (kLinkInSite) when a
  // symbolic link stands in the way.
  virtual bool ensure_personal(std::string_view owner) = 0;
  // Copies the PersonalDatabase of `old_owner`, with everything it holds, to
  // `new_owner`, replacing a database there; the old one stays as it is. The
  // copy keeps the old database's file mode and is durable when this returns.
  // Throws StoreError; then `new_owner` has no database from it.
  virtual void copy_personal(std::string_view old_owner, std::string_view new_owner) = 0;
  // Removes the database (nothing when there is none), closing the process's
  // connection to it first.
  virtual void remove(const DatabaseName& name) = 0;
  // The owners whose PersonalDatabase exists (users and boards, as the
  // library spells them), in no promised order.
  virtual std::vector<std::string> personal_owners() = 0;
  // Removes what an interrupted copy to the owner left behind (temporary
  // files), never the owner's database itself.
  virtual void clean_personal(std::string_view owner) = 0;
  // What the site keeps of its owners beside their databases (settings,
  // the rename record, the locks), kept where this engine keeps the site.
  virtual OwnerStore& owners() = 0;
  // Renames an owner with its PersonalDatabase and settings, as one change:
  // renames of the site never interleave, one left unfinished is ended
  // first, and then `row` finds the row of the User table and names it
  // anew. A crash, a full disk or a lock timeout at any point leaves the
  // owner under one name with all its data (the next rename, the next open
  // of the User table or finish_interrupted_rename ends what a crash left).
  // True when renamed; failures are told to `host` (or by `row`).
  // Unless an engine does better (one transaction), the rename in durable
  // steps of store/kept_rename.h, with the owner store's record and lock.
  virtual bool rename_owner(const RenameOfRow& row, RenameHost& host);
  // Finishes or rolls back a rename that a process left unfinished, waiting
  // at most `patience_ms` for renames in progress (0: one try). Cheap when
  // there is nothing to do. By default as store/kept_rename.h does.
  virtual RenameRecovery finish_interrupted_rename(RenameHost& host, int patience_ms);
  // Closes the process's connection to the database unless a cursor uses it.
  virtual void close(const DatabaseName& name) = 0;
  // Closes every connection of the process (dbClose).
  virtual void close_all() = 0;
};

}  // namespace ziriz::store
