// Provisioning of a site: the data folder with the SharedDatabase, the
// PersonalDatabase template, the owner folders, the Log folder and ziriz.conf.
#pragma once

#include <string>

namespace ziriz {

// Creates what a site needs under `dir` without touching anything that exists.
// Empty on success, else a message saying what could not be made.
// `engine_lines`, when given, are the lines naming the site's engine and its
// connection: a new ziriz.conf holds them and is written first, so that the
// databases are made by that engine.
std::string provision_site(const std::string& dir, const std::string& engine_lines = {});

}  // namespace ziriz
