// File and folder operations of the platform. Paths are POSIX byte strings
// (the Shift-JIS bytes of owner names are used as they are).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ziriz::platform {

bool is_file(const std::string& path);
bool is_folder(const std::string& path);

// The name of the entry of folder `parent` that equals `name` without regard to
// the case of ASCII letters (the exact name first), or empty when none does.
std::string find_entry_nocase(const std::string& parent, std::string_view name);

// `parent` + the existing entry matching `name` without regard to ASCII case,
// or `parent` + `name` when there is none. `parent` ends in '/'.
std::string child_path(const std::string& parent, std::string_view name);

// Creates one folder; true when it exists afterwards.
bool make_folder(const std::string& path);
// Removes an empty folder; true when removed.
bool remove_folder(const std::string& path);
// Removes a file; true when removed.
bool remove_file(const std::string& path);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Writes `data` to a temporary file beside `path` and renames it into place,
// so readers see the old or the new content, never a torn one.
bool replace_file(const std::string& path, std::string_view data, unsigned mode = 0660);

// Copies `from` to `to` unless `to` exists: the copy is written to a temporary
// file and linked into place, so no half-copied file is ever visible and an
// existing file is never overwritten. True when this call created `to`.
bool copy_file_new(const std::string& from, const std::string& to);

// Copies `from` over `to` (temporary file, then rename). True when done.
bool copy_file_replace(const std::string& from, const std::string& to);

// Renames `from` to `to`, replacing a file there; true when done.
bool move_file(const std::string& from, const std::string& to);

// Appends `data` with one write to an existing or new file in an existing
// folder (the folder is never created). True when all of it was written.
bool append_to_file(const std::string& path, std::string_view data);

// What tells one file from another on the file system: a file removed and
// made again, or replaced by a rename, has another identity.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at `path`, or nothing when there is none; `size`,
// when given, receives the file's size in bytes, `regular` whether it is a
// regular file.
std::optional<FileIdentity> file_identity(const std::string& path, long long* size = nullptr,
                                          bool* regular = nullptr);

// The permission bits of the file at `path`, or nothing when there is none.
std::optional<unsigned> file_mode(const std::string& path);
// Sets the permission bits of the file at `path`; true when done.
bool set_file_mode(const std::string& path, unsigned mode);

// Writes the file's content to stable storage; true when done.
bool sync_file(const std::string& path);
// Writes a folder's entries (names made, renamed, removed) to stable storage.
bool sync_folder(const std::string& path);

// The names in a folder (without "." and ".."); empty when it cannot be read.
std::vector<std::string> folder_entries(const std::string& path);

}  // namespace ziriz::platform
