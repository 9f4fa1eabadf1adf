// ziriz-admin settings DIR OWNER [KEY [VALUE]]: an owner's settings
// text (user.ini) shown, one key read or set, or the whole text edited, on
// either engine: through the library's own rules for it (those of
// set_user_info), under the settings lock.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "admin_commands.h"
#include "command_line.h"
#include "frame/data_location.h"
#include "frame/owner_data.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/library_path.h"
#include "platform/text_encoding.h"
#include "site_files.h"
#include "utilities/user_ini.h"

namespace ziriz::admin {
namespace {

// Why `text` (Shift-JIS) is no settings text, naming its line; empty when
// every line is blank, a comment, a [section] or a key=value line the
// settings' rules allow.
std::string parse_problem(const std::string& text) {
  // `at` stands at the start of the next line to check. With "a=1\nb=2" the first line ends at 3
  // and `at` moves to 4; the second finds no newline, takes the rest and ends the loop. A newline
  // at the very end opens no further line, and an empty text passes.
  std::size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // One CR before the newline is part of the line end, so LF and CR LF texts both pass; a CR
    // left after this is refused below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.find('\0') != std::string::npos || line.find('\r') != std::string::npos)
      return where + "a NUL or CR byte";
    // The comment sign must be the first character: " ;note" goes on to the key test and fails
    // there for want of a '='.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // A lone "[" fails on its last character, so the length given to substr cannot wrap below
      // zero; "[]" passes an empty name on to the name check.
      if (line.back() != ']' || !platform::is_valid_ini_name(line.substr(1, line.size() - 2)))
        return where + "a section line is [NAME] with a name of no '[', ']' or '='";
      continue;
    }
    // The first '=' ends the key, so "a=b=c" is the key "a", and the value may hold more of them.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return where + "neither a comment, a [section] nor a KEY=VALUE line";
    if (!platform::is_valid_ini_name(line.substr(0, eq))) return where + "the key is not a valid name";
  }
  return {};
}

// The text as written in a file for an editor (UTF-8), and back; false when
// a character has no form on the other side.
bool to_utf8(const std::string& sjis, std::string& utf8) {
  // Converting back and comparing finds a character that was lost or replaced on the way. `utf8`
  // is filled even when the answer is false, so callers must test the result before using it.
  utf8 = platform::sjis_to_utf8(sjis);
  return platform::utf8_to_sjis(utf8) == sjis;
}
bool to_sjis(const std::string& utf8, std::string& sjis) {
  sjis = platform::utf8_to_sjis(utf8);
  return platform::sjis_to_utf8(sjis) == utf8;
}

// Runs $EDITOR (vi when unset) on `path`; true when it exited with 0. The
// path reaches the editor as an argument of its own, never as shell text.
bool run_editor(const std::string& path) {
  const char* editor = std::getenv("EDITOR");
  // $EDITOR stands in the command unquoted, so it may bring its own arguments: with "nano -w" the
  // shell runs nano -w "$1".
  std::string command = std::string(editor != nullptr && *editor != '\0' ? editor : "vi") + " \"$1\"";
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // After -c and the command, "sh" becomes $0 and the path $1, the name the command uses.
    execl("/bin/sh", "sh", "-c", command.c_str(), "sh", path.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child without flushing the stdio buffers it
    // shares in copy with the parent, and the nonzero status makes run_editor answer false.
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  // An editor killed by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The text is read and edited without the lock, then compared with the store again under the lock
// just before writing. Each failure returns 1 ahead of the write or because of it, and the
// exchange with the editor is in UTF-8 while `before` and `text` stay Shift-JIS.
int edit(const CommandSpec& spec, store::OwnerStore& owners, const std::string& owner, const std::string& who) {
  bool unreadable = false;
  // An owner without settings starts from an empty text. Unreadable settings must be told apart
  // from that, or storing the edited text would replace them.
  const std::string before = owners.read_settings(owner, &unreadable).value_or("");
  if (unreadable) {
    print_error(spec, "the settings of " + who + " cannot be read");
    return 1;
  }
  std::string shown;
  // Tested before the editor starts, since a character lost here would come back changed in a line
  // the user never touched.
  if (!to_utf8(before, shown)) {
    print_error(spec, "the settings of " + who + " hold characters without a Unicode form: set their keys one by one");
    return 1;
  }
  char path[] = "/tmp/ziriz-settings-XXXXXX.ini";
  // mkstemps writes the chosen name into `path`, which is why it is an array and no literal; 4 is
  // the length of the suffix ".ini".
  int fd = mkstemps(path, 4);
  if (fd < 0) {
    print_error(spec, "cannot make a temporary file to edit");
    return 1;
  }
  ::close(fd);
  // Deletes the temporary file on every return from here on. It points into `path`, which is
  // declared earlier and so outlives it.
  struct Remove {
    const char* path;
    ~Remove() { ::unlink(path); }
  } remove{path};
  if (!platform::replace_file(path, shown, 0600) || !run_editor(path)) {
    print_error(spec, "the editor did not end well; the settings of " + who + " are unchanged");
    return 1;
  }
  std::string edited = platform::read_file(path).value_or(shown), text;
  // Compared in the editor's form, before conversion and line-end changes, so closing the editor
  // without a change takes no lock and writes nothing.
  if (edited == shown) {
    std::printf("the settings of %s are unchanged\n", who.c_str());
    return 0;
  }
  if (!to_sjis(edited, text)) {
    print_error(spec, "the edited text holds characters without a Shift-JIS form; the settings of " + who +
                          " are unchanged");
    return 1;
  }
  if (std::string problem = parse_problem(text); !problem.empty()) {
    print_error(spec, "the edited text is no settings text (" + problem + "); the settings of " + who + " are unchanged");
    return 1;
  }
  // Lines end as the settings' lines ended (CR LF for a new text).
  if (before.empty() || before.find("\r\n") != std::string::npos) {
    std::string crlf;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only a newline without its CR gets one: "a\r\nb\n" becomes "a\r\nb\r\n". When the old text
      // had only LF ends, this loop is not run and the text keeps the ends the editor wrote.
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
      crlf += text[i];
    }
    text = crlf;
  }
  owners.prepare_settings(owner);
  // Taken only after the editor has ended, however long that took; it must stay in scope until
  // write_settings returns.
  SettingsLock lock;
  if (!lock.held()) {
    print_error(spec, "the settings stayed locked by another process; the settings of " + who + " are unchanged");
    return 1;
  }
  // Reading again under the lock finds a change stored since `before` was read; without this the
  // edit would overwrite it. Missing and empty settings compare as equal.
  if (owners.read_settings(owner).value_or("") != before) {
    print_error(spec, "the settings of " + who + " changed while they were edited; they are left as changed");
    return 1;
  }
  if (!owners.write_settings(owner, text)) {
    print_error(spec, "cannot write the settings of " + who);
    return 1;
  }
  std::printf("stored the settings of %s\n", who.c_str());
  return 0;
}

// The number of operands chooses the action: two show the text, three read a key, four set it, and
// --edit goes with exactly two. The status is 2 for a wrong use and 1 when the work itself fails.
int run_settings(int argc, char** argv) {
  bool edit_text = false;
  CommandSpec spec{kSettingsCommand.name, kSettingsCommand.operands, kSettingsCommand.summary,
                   {{"edit", 'e', "edit the whole settings text in $EDITOR; stored when it parses", &edit_text}},
                   2, 4, {}};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles site(line.operands[0]);
  if (!site.has_shared_database()) {
    print_error(spec, site.holds_no_site());
    return 1;
  }
  const std::string owner = platform::utf8_to_sjis(line.operands[1]);
  const std::string who = shown_owner(owner);
  // The name must survive the way to Shift-JIS and back, or a character without a form there could
  // make it name a different owner than the one typed.
  if (!is_valid_owner_name(owner) || platform::sjis_to_utf8(owner) != line.operands[1]) {
    print_error(spec, "'" + line.operands[1] + "' names no user or board (a board is \\Board\\NAME)");
    return 2;
  }
  if (edit_text && line.operands.size() > 2) {
    print_error(spec, "--edit takes no key");
    return 2;
  }
  // site_owners, read_user_ini and write_user_ini are given no folder, so the site is chosen here,
  // ahead of them.
  platform::set_library_folder(site.dir());
  store::OwnerStore* owners = site_owners();
  if (owners == nullptr) {
    print_error(spec, "cannot open the record store of " + site.dir());
    return 1;
  }
  if (edit_text) return edit(spec, *owners, owner, who);
  if (line.operands.size() == 2) {
    bool unreadable = false;
    std::optional<std::string> text = owners->read_settings(owner, &unreadable);
    // Both cases leave no text to show; the flag decides which message is true.
    if (unreadable) {
      print_error(spec, "the settings of " + who + " cannot be read");
      return 1;
    }
    if (!text) {
      print_error(spec, who + " has no settings");
      return 1;
    }
    std::fputs(platform::sjis_to_utf8(*text).c_str(), stdout);
    return 0;
  }
  // The key as set_user_info names it: "Board\MaxCount" is one key of
  // the settings' section.
  const std::string& key = line.operands[2];
  const std::string sjis_key = platform::utf8_to_sjis(key);
  // Checked by the same round trip as the owner's name, so that the key looked up is the key
  // typed.
  if (!platform::is_valid_ini_name(sjis_key) || platform::sjis_to_utf8(sjis_key) != key) {
    print_error(spec, "'" + key + "' is no key: a key is not blank and holds no '=', '[' or ']'");
    return 2;
  }
  if (line.operands.size() == 3) {
    std::optional<std::string> value = read_user_ini(owner, sjis_key);
    if (!value) {
      print_error(spec, who + " has no value of " + key);
      return 1;
    }
    std::printf("%s\n", platform::sjis_to_utf8(*value).c_str());
    return 0;
  }
  std::string value;
  // The order matters: to_sjis fills `value`, and only then can is_valid_ini_value judge it.
  if (!to_sjis(line.operands[3], value) || !platform::is_valid_ini_value(value)) {
    print_error(spec, "the value must be one line of characters with a Shift-JIS form");
    return 2;
  }
  if (!write_user_ini(owner, sjis_key, value)) {
    print_error(spec, "cannot set " + key + " of " + who + " (see the ErrorLog of " + site.dir() + ")");
    return 1;
  }
  std::printf("set %s of %s\n", key.c_str(), who.c_str());
  return 0;
}

}  // namespace

const CommandInfo kSettingsCommand = {
    "settings", "DIR OWNER [KEY [VALUE]]",
    "show an owner's settings, one key of them (as get_user_info names it: Board\\MaxCount), or set one as "
    "set_user_info does; "
    "--edit edits the whole text in $EDITOR",
    run_settings};

}  // namespace ziriz::admin
