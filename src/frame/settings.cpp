#include "frame/settings.h"

#include "frame/site_description.h"

namespace ziriz {

std::optional<std::string> deployment_setting(std::string_view key) { return site_description().value(key); }

}  // namespace ziriz
