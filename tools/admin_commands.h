// The commands of ziriz-admin. Each takes its own name as argv[0] and the
// arguments after it, and returns the process's exit status: 0 done, 1 failed
// (or, for check, damage found), 2 wrong use.
#pragma once

namespace ziriz::admin {

struct CommandInfo {
  const char* name;      // as typed after ziriz-admin
  const char* operands;  // the operands of its synopsis ("DIR")
  const char* summary;   // one line
  int (*run)(int argc, char** argv);
};

extern const CommandInfo kInitCommand;
extern const CommandInfo kCheckCommand;
extern const CommandInfo kBackupCommand;
extern const CommandInfo kRestoreCommand;
extern const CommandInfo kDebugLogCommand;
extern const CommandInfo kExportCommand;
extern const CommandInfo kImportCommand;
extern const CommandInfo kUpgradeCommand;
extern const CommandInfo kMigrateCommand;
extern const CommandInfo kSettingsCommand;
extern const CommandInfo kSqlCommand;

}  // namespace ziriz::admin
