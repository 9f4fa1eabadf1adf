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

// What stands at a name of a SiteFolder.
enum class EntryKind {
  kMissing,  // nothing (or a folder on the way is missing)
  kFile,     // a regular file
  kFolder,   // a folder
  kLink,     // a symbolic link, at the name or on the way to it
  kOther,    // anything else (a device, a pipe, a socket), or unreadable
};

// A folder of a site below which no symbolic link is ever followed. The
// folder itself is opened as named (the site folder and its data folder may
// be links: an administrator's choice); every name below it is resolved one
// folder at a time, relative to the folder above, without following a link,
// and a link on the way or where a file or folder of the site belongs fails
// the operation (link_found() then tells where). Files are opened without
// following links, new files are created exclusively, renames and links
// never follow one. Paths are given whole, as the site's code composes them:
// each must begin with path(); a path outside the folder fails.
// The folder is opened once, at construction: make one per operation or
// request, never keep one across requests (a restore may put another data
// folder in place).
class SiteFolder {
 public:
  // Opens `path` (a '/' is appended when missing); is_open() tells whether
  // it could. An empty path names no folder: nothing is opened.
  explicit SiteFolder(std::string path);
  ~SiteFolder();
  SiteFolder(SiteFolder&& other) noexcept;
  SiteFolder& operator=(SiteFolder&&) = delete;
  SiteFolder(const SiteFolder&) = delete;
  SiteFolder& operator=(const SiteFolder&) = delete;

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }  // ends in '/'
  // The path of the link that stopped the last operation that failed, or empty.
  const std::string& link_found() const { return link_; }

  // The folder's path with every link of it resolved, followed by the part
  // of `path` below the folder: a name under which a program that opens
  // files by name and refuses every link on the way (SQLite's no-follow
  // open) finds the same file. Empty when `path` is outside the folder or
  // the folder cannot be resolved.
  std::string resolved(const std::string& path) const;

  EntryKind kind(const std::string& path) const;
  bool is_file(const std::string& path) const { return kind(path) == EntryKind::kFile; }
  bool is_folder(const std::string& path) const { return kind(path) == EntryKind::kFolder; }

  // As the free functions of the same names, below this folder.
  std::string find_entry_nocase(const std::string& parent, std::string_view name) const;
  std::string child_path(const std::string& parent, std::string_view name) const;
  bool make_folder(const std::string& path) const;
  bool remove_folder(const std::string& path) const;
  // Removes a file, or a link itself (never what it points to).
  bool remove_file(const std::string& path) const;
  std::optional<std::string> read_file(const std::string& path) const;
  // False also when a link stands at `path`: it is left as it is.
  bool replace_file(const std::string& path, std::string_view data, unsigned mode = 0660) const;
  bool copy_file_new(const std::string& from, const std::string& to) const;
  // Creates the empty file `path` with exactly `mode`, unless anything (a
  // link too) stands there; true when this call created it.
  bool create_file(const std::string& path, unsigned mode) const;
  bool copy_file_replace(const std::string& from, const std::string& to) const;
  // Renames the file `from` to `to`, replacing a file there; false when
  // either name is a link.
  bool move_file(const std::string& from, const std::string& to) const;
  bool append_to_file(const std::string& path, std::string_view data) const;
  std::optional<FileIdentity> file_identity(const std::string& path, long long* size = nullptr) const;
  std::optional<unsigned> file_mode(const std::string& path) const;
  bool set_file_mode(const std::string& path, unsigned mode) const;
  bool sync_file(const std::string& path) const;
  bool sync_folder(const std::string& path) const;
  std::vector<std::string> folder_entries(const std::string& path) const;

  // For the platform's own modules (locks): an open descriptor of the file
  // at `path`, for reading and writing and created (mode 0660) when
  // missing if `create`, else for reading; -1 when it cannot be opened.
  // Never through a link, never anything but a regular file.
  int open_descriptor(const std::string& path, bool create) const;

 private:
  struct Parent;
  // The folder that holds the last name of `path`, opened, and that name.
  Parent open_parent(const std::string& path) const;
  // The folder at `path` itself, opened, or -1.
  int open_folder(const std::string& path) const;

  int fd_ = -1;       // the open folder, -1 when it could not be opened
  std::string path_;  // its path as given, ending in '/'
  mutable std::string link_;  // see link_found()
};

}  // namespace ziriz::platform
