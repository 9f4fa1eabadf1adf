#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/sjis.h"

namespace ziriz::platform {
namespace {

bool write_all(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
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
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// A new temporary file in the folder of `path`, written with `data` and
// synced; its name, or empty on failure (nothing is left behind then).
std::string write_temporary(const std::string& path, std::string_view data, unsigned mode) {
  std::string name = folder_of(path) + ".tmp.XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, data) && ::fsync(fd) == 0;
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

std::string find_entry_nocase(const std::string& parent, std::string_view name) {
  std::string dir = parent.empty() ? std::string("./") : parent;
  if (dir.back() != '/') dir += '/';
  struct stat st;
  std::string exact = dir + std::string(name);
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string want, have, found;
  fold_text(name, want);
  while (struct dirent* e = ::readdir(d)) {
    fold_text(e->d_name, have);
    if (have == want) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string child_path(const std::string& parent, std::string_view name) {
  std::string found = find_entry_nocase(parent, name);
  return parent + (found.empty() ? std::string(name) : found);
}

bool make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0770) == 0) return true;
  return errno == EEXIST && is_folder(path);
}

bool remove_folder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::optional<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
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

bool replace_file(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = write_temporary(path, data, mode);
  if (tmp.empty()) return false;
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
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) return false;
  bool ok = write_all(fd, data);
  ::close(fd);
  return ok;
}

std::optional<FileIdentity> file_identity(const std::string& path, long long* size, bool* regular) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (size != nullptr) *size = static_cast<long long>(st.st_size);
  if (regular != nullptr) *regular = S_ISREG(st.st_mode);
  return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::optional<unsigned> file_mode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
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

bool sync_folder(const std::string& path) { return sync_path(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY); }

std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace ziriz::platform
