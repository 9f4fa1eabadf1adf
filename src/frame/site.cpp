#include "frame/site.h"
namespace ziriz {
std::string provision_site(const std::string&) { return "not yet"; }
}
