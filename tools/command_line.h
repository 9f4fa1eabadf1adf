// The command line of one ziriz-admin command: its options and operands,
// parsed with getopt_long, and its usage text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ziriz::admin {

// A flag of a command: --long_name (and -short_name when not 0).
struct Flag {
  const char* long_name;
  char short_name;    // 0 when the flag has no short form
  const char* help;   // one line for the usage text
  bool* set;          // made true when the flag is given
};

// An option of a command with a value: --long_name VALUE or --long_name=VALUE.
struct ValueOption {
  const char* long_name;
  const char* placeholder;  // "STRING", shown in the usage text
  const char* help;         // one line for the usage text
  std::string* value;       // receives the value when the option is given
};

// What a command accepts and says about itself.
struct CommandSpec {
  const char* name;       // "check"
  const char* operands;   // "DIR", shown in the synopsis; "" for none
  const char* summary;    // one line: what the command does
  std::vector<Flag> flags;
  std::size_t min_operands = 0;
  std::size_t max_operands = 0;
  std::vector<ValueOption> options;
};

// The outcome of parsing: run the command with `operands`, or exit with
// `status` (0 after --help printed the usage on standard output, 2 after a
// wrong use printed a message and the usage on standard error).
struct ParsedLine {
  bool run = false;
  int status = 0;
  std::vector<std::string> operands;
};

// Parses argv[1..argc-1] (argv[0] is the command's name) against `spec`.
// Options may come before or after the operands; "--" ends them, so that a
// folder whose name begins with '-' can still be named. An empty operand and
// a lone "-" are wrong uses: neither names a folder.
ParsedLine parse_command_line(const CommandSpec& spec, int argc, char** argv);

// The usage text of `spec`: its synopsis, summary and flags.
void print_usage(const CommandSpec& spec, std::FILE* to);

// "ziriz-admin NAME: " + message on standard error (UTF-8), then a newline.
void print_error(const CommandSpec& spec, const std::string& message);

}  // namespace ziriz::admin
