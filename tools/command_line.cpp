/*
 * Turns a CommandSpec into the tables getopt_long reads, walks the arguments once, and hands back
 * either operands to run with or an exit status whose message is already printed. Flags and option
 * values do not travel in the result: they are written through the pointers in the spec, so the
 * caller's variables must outlive the call and may have changed even when `run` is false.
 * getopt_long keeps its position in globals, so two parses must not overlap.
 */
#include "command_line.h"

#include <getopt.h>

#include <cstring>

namespace ziriz::admin {
namespace {

constexpr int kHelpCode = 0x100;  // getopt_long's value for --help
// Both codes lie above the char values, so neither is taken for a short letter. The offset leads
// back to the option: 0x201 is spec.options[1].
constexpr int kOptionCode = 0x200;  // getopt_long's values for ValueOptions start here

// Prints a wrong use of `spec` on standard error; the status to exit with.
int misuse(const CommandSpec& spec, const std::string& message) {
  print_error(spec, message);
  print_usage(spec, stderr);
  return 2;
}

}  // namespace

void print_usage(const CommandSpec& spec, std::FILE* to) {
  std::fprintf(to, "usage: ziriz-admin %s%s%s%s\n", spec.name, spec.flags.empty() && spec.options.empty() ? "" : " [OPTION]...",
               *spec.operands != '\0' ? " " : "", spec.operands);
  std::fprintf(to, "%s\n\n", spec.summary);
  for (const ValueOption& option : spec.options) {
    std::string names = std::string("    --") + option.long_name + " " + option.placeholder;
    std::fprintf(to, "  %-20s %s\n", names.c_str(), option.help);
  }
  for (const Flag& flag : spec.flags) {
    // Four spaces stand in for "-x, ", so long names line up in one column.
    std::string names = flag.short_name != 0 ? std::string("-") + flag.short_name + ", " : std::string("    ");
    names += std::string("--") + flag.long_name;
    std::fprintf(to, "  %-20s %s\n", names.c_str(), flag.help);
  }
  std::fprintf(to, "  %-20s %s\n", "-h, --help", "print this help and exit");
}

void print_error(const CommandSpec& spec, const std::string& message) {
  std::fprintf(stderr, "ziriz-admin %s: %s\n", spec.name, message.c_str());
}

ParsedLine parse_command_line(const CommandSpec& spec, int argc, char** argv) {
  std::string shorts = ":h";  // leading ':' : a missing argument is told apart
  std::vector<option> longs;
  // Flags must come first in `longs`: the index getopt_long reports is then the flag's own index
  // in spec.flags, which the match at the end of the loop relies on.
  for (const Flag& flag : spec.flags) {
    longs.push_back(option{flag.long_name, no_argument, nullptr, flag.short_name != 0 ? flag.short_name : 0});
    if (flag.short_name != 0) shorts += flag.short_name;
  }
  for (std::size_t i = 0; i < spec.options.size(); ++i)
    longs.push_back(option{spec.options[i].long_name, required_argument, nullptr, kOptionCode + static_cast<int>(i)});
  longs.push_back(option{"help", no_argument, nullptr, kHelpCode});
  longs.push_back(option{nullptr, 0, nullptr, 0});

  ParsedLine parsed;
  bool help = false;
  opterr = 0;   // the messages are ours
  optind = 0;   // glibc: start afresh (main's own options were parsed before)
  for (;;) {
    // Set afresh each round, because getopt_long writes it only for long options; a value left
    // over would turn a short flag into the wrong long one.
    int index = -1;
    int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &index);
    if (c == -1) break;
    if (c == 'h' || c == kHelpCode) {
      // Parsing goes on, so a wrong option after --help still ends with 2; missing or extra
      // operands no longer matter.
      help = true;
      continue;
    }
    if (c >= kOptionCode && c < kOptionCode + static_cast<int>(spec.options.size())) {
      *spec.options[static_cast<std::size_t>(c - kOptionCode)].value = optarg;
      continue;
    }
    // For an option lacking its value, optopt holds its code from `longs`, 0x200 or above.
    if (c == ':' && (optopt == 0 || optopt >= kOptionCode)) {
      parsed.status = misuse(spec, std::string("option '") + argv[optind - 1] + "' needs a value");
      return parsed;
    }
    if (c == '?' || c == ':') {
      std::string given = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
      parsed.status = misuse(spec, "unknown option '" + given + "'");
      return parsed;
    }
    // A flag by its short form, or by its long form (index names it).
    for (std::size_t i = 0; i < spec.flags.size(); ++i) {
      const Flag& flag = spec.flags[i];
      if ((index >= 0 && static_cast<std::size_t>(index) == i) || (index < 0 && flag.short_name != 0 && c == flag.short_name))
        *flag.set = true;
    }
  }
  if (help) {
    print_usage(spec, stdout);
    parsed.status = 0;
    return parsed;
  }
  // glibc's getopt_long has by default moved the operands behind the options, so they all stand
  // from optind on.
  for (int i = optind; i < argc; ++i) {
    if (*argv[i] == '\0' || std::strcmp(argv[i], "-") == 0) {
      parsed.status = misuse(spec, std::string("'") + argv[i] + "' names no folder");
      return parsed;
    }
    parsed.operands.emplace_back(argv[i]);
  }
  if (parsed.operands.size() < spec.min_operands) {
    parsed.status = misuse(spec, "missing operand");
    return parsed;
  }
  if (parsed.operands.size() > spec.max_operands) {
    // The index max_operands is the first one too many: operands[1] when one is allowed.
    parsed.status = misuse(spec, "extra operand '" + parsed.operands[spec.max_operands] + "'");
    return parsed;
  }
  parsed.run = true;
  return parsed;
}

}  // namespace ziriz::admin
