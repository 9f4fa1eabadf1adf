/*
 * Wraps the system's file calls in two sets: free functions on plain paths, and SiteFolder methods
 * that reach names through descriptors below one anchored folder. Most SiteFolder methods first
 * call open_parent, which yields a descriptor of the folder above and the last name, and then act
 * on that pair with an *at call. They share link_, which open_parent clears and which then
 * receives the path of a link that stopped the call, so it tells of the latest call only.
 * Whole-file writes go to a synced temporary in the target's folder, which is then renamed or
 * linked into place. A failed system call comes back as false, -1, nothing or an empty result.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <random>

#include "base/sjis.h"

namespace ziriz::platform {
namespace {

bool write_all(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    // write may take fewer bytes than asked: if 4 of 10 are accepted, the next round passes the
    // remaining 6. Empty data makes no call and succeeds.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  // Keeps the slash: "a/b.txt" gives "a/", and "b.txt" gives "./". The temporary file has to sit
  // beside its target because rename and link do not work across file systems.
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// A new temporary file in the folder of `path`, written with `data` and
// synced; its name, or empty on failure (nothing is left behind then).
std::string write_temporary(const std::string& path, std::string_view data, unsigned mode) {
  std::string name = folder_of(path) + ".tmp.XXXXXX";
  // mkstemp overwrites the six X in place, so `name` holds the real name from here on.
  int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  // mkstemp creates the file for its owner only, and fchmod then sets exactly `mode`, whatever the
  // umask. The fsync has to precede the caller's rename, or a crash could leave the target's name
  // on data that never reached the disk.
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, data) && ::fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure, and its own error counts
  // too.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

}  // namespace

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The entry of the open folder `d` whose name equals `name` without regard to
// ASCII case (empty: none); closes `d`.
std::string entry_in_any_case(DIR* d, std::string_view name) {
  std::string want, have, found;
  fold_text(name, want);
  while (struct dirent* e = ::readdir(d)) {
    fold_text(e->d_name, have);
    // The first match in readdir order wins, so between "Data" and "DATA" the choice is the
    // folder's, not the alphabet's.
    if (have == want) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string find_entry_nocase(const std::string& parent, std::string_view name) {
  std::string dir = parent.empty() ? std::string("./") : parent;
  if (dir.back() != '/') dir += '/';
  struct stat st;
  std::string exact = dir + std::string(name);
  // lstat rather than stat, so that a link whose target is gone still counts as an entry.
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  return entry_in_any_case(d, name);
}

std::string child_path(const std::string& parent, std::string_view name) {
  std::string found = find_entry_nocase(parent, name);
  // An existing entry keeps its stored spelling: asked for "data.DB" beside a stored "Data.db",
  // the result ends in "Data.db". Without an entry the caller's spelling is used, as for a file
  // about to be created. `parent` is joined as given, so it must end in '/' or be empty.
  return parent + (found.empty() ? std::string(name) : found);
}

bool make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0770) == 0) return true;
  // An existing folder is success, so two processes may make the same one at once; a plain file of
  // that name is a failure.
  return errno == EEXIST && is_folder(path);
}

bool remove_folder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

// Everything `fd` holds from where it stands; closes it.
std::optional<std::string> read_all_and_close(int fd) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return read_all_and_close(fd);
}

bool replace_file(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = write_temporary(path, data, mode);
  if (tmp.empty()) return false;
  // rename swaps the target in one step, so a reader finds either the old content or the new,
  // never a part. Only the data has been synced by then; the name itself is made to last by
  // syncing the folder.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool copy_file_new(const std::string& from, const std::string& to) {
  if (is_file(to)) return false;
  auto data = read_file(from);
  if (!data) return false;
  std::string tmp = write_temporary(to, *data, 0660);
  if (tmp.empty()) return false;
  // link fails when `to` has appeared since the check at the top, where rename would have replaced
  // it. The temporary name is dropped in both cases, and on success the data lives on under `to`.
  bool linked = ::link(tmp.c_str(), to.c_str()) == 0;
  ::unlink(tmp.c_str());
  return linked;
}

bool copy_file_replace(const std::string& from, const std::string& to) {
  auto data = read_file(from);
  return data && replace_file(to, *data, 0660);
}

bool move_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool append_to_file(const std::string& path, std::string_view data) {
  // O_APPEND puts each write at the end the file has at that moment, so several writers do not
  // overwrite each other.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) return false;
  bool ok = write_all(fd, data);
  ::close(fd);
  return ok;
}

std::optional<FileIdentity> file_identity(const std::string& path, long long* size, bool* regular) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Both outputs are optional, and neither is touched when stat fails.
  if (size != nullptr) *size = static_cast<long long>(st.st_size);
  if (regular != nullptr) *regular = S_ISREG(st.st_mode);
  return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::optional<unsigned> file_mode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Drops the file type and keeps the permission bits with the set-ID and sticky bits.
  return static_cast<unsigned>(st.st_mode & 07777);
}

bool set_file_mode(const std::string& path, unsigned mode) { return ::chmod(path.c_str(), mode) == 0; }

namespace {
bool sync_path(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}
}  // namespace

bool sync_file(const std::string& path) { return sync_path(path, O_RDONLY); }

// Syncing a folder makes the names created, renamed or removed in it last through a crash.
// O_DIRECTORY makes the open fail on anything but a folder.
bool sync_folder(const std::string& path) { return sync_path(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY); }

std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  // A folder that can't be opened and an empty one give the same empty list.
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace ziriz::platform

// SiteFolder: every name below the folder resolved relative to the folder
// above it, never through a link.
namespace ziriz::platform {
namespace {

constexpr int kNoFollowOpen = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;  // no link, no wait on a pipe

// The parts of `below` (a path relative to a folder, '/'-separated, a '/' at
// its end allowed), or nothing when one of them would leave the folder or
// stay where it is ("", ".", "..").
std::optional<std::vector<std::string>> parts_of(std::string_view below) {
  // An empty list stands for the folder itself and differs from nothing, which is a refusal.
  // "a/b/" gives a and b, while "/a" and "a//b" are refused for their empty part.
  std::vector<std::string> parts;
  if (!below.empty() && below.back() == '/') below.remove_suffix(1);
  while (!below.empty()) {
    std::size_t slash = below.find('/');
    std::string_view part = below.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    // The last part has no slash after it. Without the npos case, npos + 1 would wrap to 0,
    // nothing would be removed and the loop would not end.
    below.remove_prefix(slash == std::string_view::npos ? below.size() : slash + 1);
  }
  return parts;
}

// What stands at `name` of the open folder `dir`, looked at without following a link.
EntryKind kind_at(int dir, const std::string& name) {
  struct stat st;
  // Only these two errors say that nothing is there. Others, such as a missing permission, give
  // kOther, so that callers like copy_file_new do not take the name for free.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::kMissing : EntryKind::kOther;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

// The folder `below` (a relative path of several names) of the open folder
// `dir` in one call that refuses every link on the way and every way out of
// `dir` (openat2, Linux 5.6 and later), or -1: then the caller walks the
// names one by one, which also tells why it failed.
int open_folder_beneath(int dir, const std::string& below) {
  static bool unavailable = false;
  if (unavailable) return -1;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, dir, below.c_str(), &how, sizeof how);
  // These errors are taken to mean that the call itself can't be used here, so the process stops
  // trying it. Others, such as ELOOP for a link on the way, concern this path alone and leave the
  // flag as it is.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) unavailable = true;
  return static_cast<int>(fd);
}

// A name for a temporary file beside the files of a folder: ".tmp." and six
// letters or digits (what `ziriz-admin check` cleans up after a crash).
std::string temporary_name() {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Each thread draws from its own generator, so no lock is needed. A repeated name does no harm,
  // because write_temporary_at creates with O_EXCL and draws again.
  thread_local std::mt19937_64 draw{std::random_device{}() ^ static_cast<unsigned long long>(::getpid())};
  std::string name = ".tmp.";
  // sizeof counts the terminating zero; less 1 it is 62, which gives the indexes 0 to 61.
  for (int i = 0; i < 6; ++i) name += letters[draw() % (sizeof letters - 1)];
  return name;
}

// A new temporary file in the open folder `dir`, written with `data` and
// synced; its name, or empty on failure (nothing is left behind then).
std::string write_temporary_at(int dir, std::string_view data, unsigned mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name();
    // O_EXCL refuses any entry already at that name, a link included. Only that clash leads to
    // another draw; a different error ends the call at once.
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollowOpen, mode & 0777);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    // The umask has cut the mode given to openat, for example 0660 to 0640 under 022. fchmod
    // restores the full value before the file gets its final name.
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
      ::unlinkat(dir, name.c_str(), 0);
      return {};
    }
    return name;
  }
  return {};
}

}  // namespace

// The result of open_parent, in one of three states: fd -1 with the reason in `failure`; the site
// folder itself, with an empty name; or a folder with the name to use in it. When `owned` is
// false, fd is borrowed from the SiteFolder, which must outlive this object.
struct SiteFolder::Parent {
  int fd = -1;              // the folder holding `name`; -1 when it could not be reached
  bool owned = false;       // fd is this object's to close
  std::string name;         // the last name of the path; empty for the SiteFolder itself
  EntryKind failure = EntryKind::kMissing;  // why fd is -1

  Parent() = default;
  Parent(Parent&& other) noexcept : fd(other.fd), owned(other.owned), name(std::move(other.name)), failure(other.failure) {
    // Only the new object may close the descriptor; with both owning it, it would be closed twice.
    other.owned = false;
  }
  ~Parent() {
    if (owned) ::close(fd);
  }
};

SiteFolder::SiteFolder(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;  // an unknown folder, never the current one
  // The slash makes prefix tests compare whole names: with "/srv/site/" as the folder,
  // "/srv/site2/x" does not pass for a path inside it.
  if (path_.back() != '/') path_ += '/';
  // The folder itself may be a link: the administrator's choice. A path
  // descriptor (like those of the folders below) needs no read permission:
  // it only anchors the names below it.
  fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

SiteFolder::~SiteFolder() {
  if (fd_ >= 0) ::close(fd_);
}

SiteFolder::SiteFolder(SiteFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)), link_(std::move(other.link_)) {
  // The emptied source closes nothing in its destructor, and its later calls stop at the first
  // check of open_parent.
  other.fd_ = -1;
}

// Expects a path that begins with path_. Under "/srv/site/", the path "/srv/site/a/b/c.txt" gives
// a descriptor of b and the name "c.txt"; a path outside the folder or with ".." in it gives
// kOther. The last name is not looked at, so each caller has to deal with a link standing there.
SiteFolder::Parent SiteFolder::open_parent(const std::string& path) const {
  // Has to come before the early returns, or a link noted by an earlier call would be taken for
  // this one's.
  link_.clear();
  Parent parent;
  // `failure` keeps its default here, so kind() answers kMissing for everything in a site folder
  // that could not be opened.
  if (fd_ < 0) return parent;
  std::string_view below = path;
  if (below.size() + 1 == path_.size() && path_.starts_with(below)) below = {};  // the folder without its '/'
  else if (below.starts_with(path_)) below.remove_prefix(path_.size());
  else {
    parent.failure = EntryKind::kOther;
    return parent;
  }
  std::optional<std::vector<std::string>> parts = parts_of(below);
  if (!parts) {
    parent.failure = EntryKind::kOther;
    return parent;
  }
  // Borrowed: `owned` stays false, so neither the loop below nor ~Parent closes the SiteFolder's
  // own descriptor.
  parent.fd = fd_;
  if (parts->empty()) return parent;
  // With one or two parts the walk below needs at most one openat, so a combined call would save
  // nothing.
  if (parts->size() > 2) {
    // The common case in one call; a failure is looked at name by name below.
    std::string folders;
    // Joins all parts but the last: a, b and c.txt give "a/b".
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) folders += (i == 0 ? "" : "/") + (*parts)[i];
    int fd = open_folder_beneath(fd_, folders);
    if (fd >= 0) {
      parent.fd = fd;
      parent.owned = true;
      parent.name = parts->back();
      return parent;
    }
  }
  std::string reached = path_;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    const std::string& part = (*parts)[i];
    reached += part;
    // O_PATH with O_NOFOLLOW alone would succeed on a link and return the link itself. O_DIRECTORY
    // makes it fail there, which leads to the branch below.
    int next = ::openat(parent.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Asked while parent.fd is still open, as the look is relative to it.
      EntryKind there = kind_at(parent.fd, part);
      if (parent.owned) ::close(parent.fd);
      parent.fd = -1;
      parent.owned = false;
      // A plain file in the middle of the path, or a folder that exists but can't be opened,
      // becomes kOther. This way kind() does not report kFile or kFolder for a path whose end was
      // not reached.
      parent.failure = there == EntryKind::kLink ? EntryKind::kLink : there == EntryKind::kMissing ? EntryKind::kMissing : EntryKind::kOther;
      // Notes where the link stands, not the path asked for: with a link at a, asking for
      // a/b/c.txt notes the path that ends in a.
      if (there == EntryKind::kLink) link_ = reached;
      return parent;
    }
    // The step above is no longer needed once `next` is open. On the first round this is the
    // borrowed fd_, which stays open.
    if (parent.owned) ::close(parent.fd);
    parent.fd = next;
    parent.owned = true;
    reached += '/';
  }
  parent.name = parts->back();
  return parent;
}

int SiteFolder::open_folder(const std::string& path) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0) return -1;
  // fd_ is an O_PATH descriptor, which can't be listed or synced, so the same folder is opened
  // again for reading.
  if (parent.name.empty()) return ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int fd = ::openat(parent.fd, parent.name.c_str(), O_RDONLY | O_DIRECTORY | kNoFollowOpen);
  // With O_DIRECTORY a link can fail with the same error as a plain file, so a look at the name
  // tells them apart.
  if (fd < 0 && kind_at(parent.fd, parent.name) == EntryKind::kLink) link_ = path;
  return fd;
}

std::string SiteFolder::resolved(const std::string& path) const {
  // Only the form of the path below the folder is checked; nothing there is looked up, so the
  // result may name something that does not exist. The min serves the folder given without its
  // '/': that path is one character shorter than path_, and substr would throw on a start past the
  // end.
  if (fd_ < 0 || !(path.starts_with(path_) || path + "/" == path_) || !parts_of(path.substr(std::min(path.size(), path_.size()))))
    return {};
  char* real = ::realpath(path_.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  std::free(real);
  // realpath ends in a slash only for the root.
  if (out.back() != '/') out += '/';
  return out + path.substr(std::min(path.size(), path_.size()));
}

EntryKind SiteFolder::kind(const std::string& path) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0) return parent.failure;
  if (parent.name.empty()) return EntryKind::kFolder;
  EntryKind there = kind_at(parent.fd, parent.name);
  if (there == EntryKind::kLink) link_ = path;
  return there;
}

std::string SiteFolder::find_entry_nocase(const std::string& parent, std::string_view name) const {
  std::string exact(name);
  struct stat st;
  // The exact name first, in one look that opens nothing (what stands there
  // is only named here: every later use of the name refuses a link).
  if (fd_ >= 0 && (parent.starts_with(path_) || parent + "/" == path_) && !exact.empty() &&
      exact.find('/') == std::string::npos) {
    std::string below = parent.substr(std::min(parent.size(), path_.size()));
    if (!below.empty() && below.back() != '/') below += '/';
    if (parts_of(below) && ::fstatat(fd_, (below + exact).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  }
  // Reached when the exact name was not found or the quick look did not apply. open_folder refuses
  // links on the way, and the exact name is tried again before the whole folder is read.
  int fd = open_folder(parent);
  if (fd < 0) return {};
  if (::fstatat(fd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    ::close(fd);
    return exact;
  }
  // On success the directory stream takes over fd, and the closedir in entry_in_any_case closes
  // it. Only after a failure is it still ours to close.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return {};
  }
  return entry_in_any_case(d, name);
}

std::string SiteFolder::child_path(const std::string& parent, std::string_view name) const {
  std::string found = find_entry_nocase(parent, name);
  // Unlike the free child_path, this one adds a missing slash to a parent that is not empty.
  std::string folder = parent.empty() || parent.back() == '/' ? parent : parent + '/';
  return folder + (found.empty() ? std::string(name) : found);
}

bool SiteFolder::make_folder(const std::string& path) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0) return false;
  if (parent.name.empty()) return true;
  if (::mkdirat(parent.fd, parent.name.c_str(), 0770) == 0) return true;
  if (errno != EEXIST) return false;
  // EEXIST is reported for any kind of entry, so only a real folder passes. A link is refused and
  // noted, even if it leads to a folder.
  EntryKind there = kind_at(parent.fd, parent.name);
  if (there == EntryKind::kLink) link_ = path;
  return there == EntryKind::kFolder;
}

bool SiteFolder::remove_folder(const std::string& path) const {
  Parent parent = open_parent(path);
  // AT_REMOVEDIR removes an empty folder only, and the test for an empty name keeps the site
  // folder itself from being removed.
  return parent.fd >= 0 && !parent.name.empty() && ::unlinkat(parent.fd, parent.name.c_str(), AT_REMOVEDIR) == 0;
}

bool SiteFolder::remove_file(const std::string& path) const {
  Parent parent = open_parent(path);
  // unlinkat removes a link rather than what it points to, so no look at the name is needed first.
  return parent.fd >= 0 && !parent.name.empty() && ::unlinkat(parent.fd, parent.name.c_str(), 0) == 0;
}

namespace {

// An open descriptor of the regular file `name` of the open folder `dir`
// with `flags` (never through a link), or -1; `path` is noted in `link`
// when a link stands there.
int open_regular(int dir, const std::string& name, int flags, const std::string& path, std::string& link) {
  int fd = ::openat(dir, name.c_str(), flags | kNoFollowOpen, 0660);
  if (fd < 0) {
    if (errno == ELOOP || kind_at(dir, name) == EntryKind::kLink) link = path;
    return -1;
  }
  struct stat st;
  // Asked of the descriptor and not of the name, so the answer holds for the very file that was
  // opened. Pipes and devices are turned away here; O_NONBLOCK has kept the open from waiting on a
  // pipe.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int SiteFolder::open_descriptor(const std::string& path, bool create) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return -1;
  // The caller owns the descriptor and has to close it. FileLock asks with `create`, while
  // is_locked_by_other asks without it, so that probing for a lock makes no file.
  return open_regular(parent.fd, parent.name, create ? O_RDWR | O_CREAT : O_RDONLY, path, link_);
}

std::optional<std::string> SiteFolder::read_file(const std::string& path) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return std::nullopt;
  int fd = open_regular(parent.fd, parent.name, O_RDONLY, path, link_);
  if (fd < 0) return std::nullopt;
  return read_all_and_close(fd);
}

bool SiteFolder::replace_file(const std::string& path, std::string_view data, unsigned mode) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return false;
  // renameat does not follow a link at the target but would replace the link itself. This look
  // turns that case into a refusal that names the link.
  if (kind_at(parent.fd, parent.name) == EntryKind::kLink) {
    link_ = path;
    return false;
  }
  std::string tmp = write_temporary_at(parent.fd, data, mode);
  if (tmp.empty()) return false;
  if (::renameat(parent.fd, tmp.c_str(), parent.fd, parent.name.c_str()) != 0) {
    ::unlinkat(parent.fd, tmp.c_str(), 0);
    return false;
  }
  return true;
}

bool SiteFolder::copy_file_new(const std::string& from, const std::string& to) const {
  // An early no spares the read and the temporary file; linkat below has the last word, as the
  // name may be taken in between. kMissing also covers a missing folder above `to`, for which the
  // open_parent below then fails.
  if (kind(to) != EntryKind::kMissing) return false;
  std::optional<std::string> data = read_file(from);
  if (!data) return false;
  Parent parent = open_parent(to);
  if (parent.fd < 0 || parent.name.empty()) return false;
  std::string tmp = write_temporary_at(parent.fd, *data, 0660);
  if (tmp.empty()) return false;
  // A link never replaces what is there, whatever it is (a link too).
  bool linked = ::linkat(parent.fd, tmp.c_str(), parent.fd, parent.name.c_str(), 0) == 0;
  ::unlinkat(parent.fd, tmp.c_str(), 0);
  if (!linked && kind_at(parent.fd, parent.name) == EntryKind::kLink) link_ = to;
  return linked;
}

bool SiteFolder::create_file(const std::string& path, unsigned mode) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return false;
  // O_EXCL leaves an existing file as it is and lets only one of several callers create it.
  int fd = ::openat(parent.fd, parent.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollowOpen, mode & 0777);
  if (fd < 0) {
    if (kind_at(parent.fd, parent.name) == EntryKind::kLink) link_ = path;
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0;  // past the umask
  return (::close(fd) == 0) && ok;
}

bool SiteFolder::copy_file_replace(const std::string& from, const std::string& to) const {
  std::optional<std::string> data = read_file(from);
  // The source is read whole before the target is touched, so an unreadable source leaves the old
  // target in place. The copy gets mode 0660, not the mode of the source.
  return data && replace_file(to, *data, 0660);
}

bool SiteFolder::move_file(const std::string& from, const std::string& to) const {
  Parent source = open_parent(from);
  if (source.fd < 0 || source.name.empty()) return false;
  // Only a regular file is moved. The free move_file renames whatever stands there, folders
  // included.
  if (kind_at(source.fd, source.name) != EntryKind::kFile) {
    if (kind_at(source.fd, source.name) == EntryKind::kLink) link_ = from;
    return false;
  }
  // This clears link_, so a link at the source has to be noted and returned before it.
  Parent target = open_parent(to);
  if (target.fd < 0 || target.name.empty()) return false;
  if (kind_at(target.fd, target.name) == EntryKind::kLink) {
    link_ = to;
    return false;
  }
  // Each name goes with its own folder's descriptor, so the two may lie in different folders of
  // one file system. A file already at the target is replaced.
  return ::renameat(source.fd, source.name.c_str(), target.fd, target.name.c_str()) == 0;
}

bool SiteFolder::append_to_file(const std::string& path, std::string_view data) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return false;
  // A file created here has 0660 less the umask, as no fchmod follows; an existing one keeps its
  // mode.
  int fd = open_regular(parent.fd, parent.name, O_WRONLY | O_APPEND | O_CREAT, path, link_);
  if (fd < 0) return false;
  bool ok = write_all(fd, data);
  ::close(fd);
  return ok;
}

std::optional<FileIdentity> SiteFolder::file_identity(const std::string& path, long long* size) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0) return std::nullopt;
  struct stat st;
  int rc = parent.name.empty() ? ::fstat(parent.fd, &st) : ::fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) return std::nullopt;
  // A link is noted but not refused: the caller gets the identity and size of the link itself, not
  // of its target.
  if (S_ISLNK(st.st_mode)) link_ = path;
  if (size != nullptr) *size = static_cast<long long>(st.st_size);
  return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::optional<unsigned> SiteFolder::file_mode(const std::string& path) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return std::nullopt;
  struct stat st;
  if (::fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    link_ = path;
    // The mode of a link says nothing about its target, so none is given.
    return std::nullopt;
  }
  return static_cast<unsigned>(st.st_mode & 07777);
}

bool SiteFolder::set_file_mode(const std::string& path, unsigned mode) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return false;
  // fchmod does not work on an O_PATH descriptor, so the file is opened for reading, and the
  // process needs read permission on it. Changing the mode through the descriptor also keeps the
  // change on the file that was checked.
  int fd = open_regular(parent.fd, parent.name, O_RDONLY, path, link_);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  return (::close(fd) == 0) && ok;
}

bool SiteFolder::sync_file(const std::string& path) const {
  Parent parent = open_parent(path);
  if (parent.fd < 0 || parent.name.empty()) return false;
  int fd = open_regular(parent.fd, parent.name, O_RDONLY, path, link_);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}

bool SiteFolder::sync_folder(const std::string& path) const {
  // open_folder returns a readable descriptor, which fsync needs; those from open_parent would be
  // refused.
  int fd = open_folder(path);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}

std::vector<std::string> SiteFolder::folder_entries(const std::string& path) const {
  std::vector<std::string> names;
  int fd = open_folder(path);
  // A missing folder, a link and an empty folder all give an empty list; of these, only the link
  // leaves its path in link_.
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return names;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace ziriz::platform
