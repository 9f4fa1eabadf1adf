// Subcommands of ziriz-admin; each takes the arguments after its name and
// returns the process's exit status.
#pragma once

namespace ziriz::admin {

int run_init(int argc, char** argv);
int run_debug_log(int argc, char** argv);

}  // namespace ziriz::admin
