// Where the library's own file lives: the folder every site location follows from.
#pragma once

#include <string>

namespace ziriz::platform {

// The folder of the loaded library file, ending in '/'; empty when the
// operating system cannot tell it. Computed once per process.
const std::string& library_folder();

// Makes library_folder() answer `folder` (a '/' is appended when missing).
// Not exported: for programs linked with the library's objects (tests, tools).
void set_library_folder(const std::string& folder);

}  // namespace ziriz::platform
