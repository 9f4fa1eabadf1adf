// Provisioning of a site: the data folder with the SharedDatabase, the
// PersonalDatabase template, the owner folders, the Log folder and ziriz.conf.
#pragma once

#include <string>

namespace ziriz {

// Creates what a site needs under `dir` without touching anything that exists.
// Empty on success, else a message saying what could not be made.
std::string provision_site(const std::string& dir);

}  // namespace ziriz
