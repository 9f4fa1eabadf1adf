// ziriz-admin: the command-line tool of a deployment.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "admin_commands.h"

#ifndef ZIRIZ_VERSION
#error "ZIRIZ_VERSION (the project's version) comes from the build"
#endif

namespace {

using ziriz::admin::CommandInfo;

// The one list behind both the usage text, which keeps this order, and the lookup in main(); a
// command absent here cannot be run.
const CommandInfo* const kCommands[] = {
    &ziriz::admin::kInitCommand,   &ziriz::admin::kCheckCommand,    &ziriz::admin::kBackupCommand,
    &ziriz::admin::kRestoreCommand, &ziriz::admin::kExportCommand, &ziriz::admin::kImportCommand,
    &ziriz::admin::kUpgradeCommand, &ziriz::admin::kMigrateCommand, &ziriz::admin::kSettingsCommand, &ziriz::admin::kSqlCommand, &ziriz::admin::kDebugLogCommand,
};

void usage(std::FILE* to) {
  std::fprintf(to, "usage: ziriz-admin [--help | --version]\n       ziriz-admin COMMAND [OPTION]... [OPERAND]...\n\n"
                   "The operations tool of a ziriz site (a library folder).\n\nCommands:\n");
  for (const CommandInfo* command : kCommands) {
    std::fprintf(to, "  %s%s%s\n      %s\n", command->name, *command->operands != '\0' ? " " : "", command->operands,
                 command->summary);
  }
  std::fprintf(to, "\n'ziriz-admin COMMAND --help' tells more about one command.\n");
}

int misuse(const char* message, const char* what) {
  std::fprintf(stderr, "ziriz-admin: %s '%s'\n", message, what);
  usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // Silences getopt's own message, since misuse() prints the error line.
  opterr = 0;
  // '+': the first operand is the command; what follows it is the command's.
  for (int c; (c = getopt_long(argc, argv, "+hV", kOptions, nullptr)) != -1;) {
    if (c == 'h') {
      usage(stdout);
      return 0;
    }
    if (c == 'V') {
      std::printf("ziriz-admin (libziriz) %s\n", ZIRIZ_VERSION);
      return 0;
    }
    // For an unknown short option such as -x, optopt holds 'x'; for an unknown long one it is 0
    // and the word just passed, argv[optind - 1], is shown. The temporary string lives until
    // misuse() returns.
    return misuse("unknown option", optopt != 0 ? (std::string("-") + static_cast<char>(optopt)).c_str() : argv[optind - 1]);
  }
  // A missing command counts as misuse: status 2 and standard error, where --help gives 0 and
  // standard output.
  if (optind >= argc) {
    usage(stderr);
    return 2;
  }
  for (const CommandInfo* command : kCommands) {
    // The command sees its own name as argv[0]: with argc 4 and optind 1 it gets a count of 3, and
    // its result becomes the exit status.
    if (std::strcmp(argv[optind], command->name) == 0) return command->run(argc - optind, argv + optind);
  }
  return misuse("unknown command", argv[optind]);
}
