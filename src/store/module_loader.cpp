// Loading the PostgreSQL engine's module, only when a site names it.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "store/postgresql/module.h"

namespace ziriz::store {
namespace {

std::string& testing_path() {
  static auto* path = new std::string;
  return *path;
}

// The folder of the file holding this code (the library, or a program
// linked with its objects), ending in '/'.
std::string own_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&load_postgresql_engine), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string file = info.dli_fname;
  std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

int g_lock_wait_ms = 0;
void (*g_set_lock_wait)(int) = nullptr;

}  // namespace

void set_postgresql_lock_wait(int ms) {
  g_lock_wait_ms = ms;
  if (g_set_lock_wait != nullptr) g_set_lock_wait(ms);
}

void set_postgresql_module_for_testing(const std::string& path) { testing_path() = path; }

std::unique_ptr<Engine> load_postgresql_engine(const EngineSettings& settings, std::string& why) {
  // Loaded once and never unloaded: its engine's objects live until exit.
  static std::mutex guard;
  static PostgresqlEntry entry = nullptr;
  static std::string load_failure;
  {
    std::lock_guard<std::mutex> lock(guard);
    if (entry == nullptr && load_failure.empty()) {
      std::string path = !testing_path().empty() ? testing_path() : own_folder() + kPostgresqlModule;
      void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#ifdef ZIRIZ_MODULE_DIR
      // A program linked with the library's objects (the operations tool)
      // lives elsewhere than the library: the installed module then.
      if (module == nullptr && testing_path().empty()) {
        std::string installed = std::string(ZIRIZ_MODULE_DIR) + "/" + kPostgresqlModule;
        if (void* found = dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL)) {
          module = found;
          path = installed;
        }
      }
#endif
      if (module == nullptr) {
        const char* error = dlerror();
        load_failure = "the PostgreSQL engine cannot be loaded (" + std::string(error != nullptr ? error : path) + ")";
      } else {
        entry = reinterpret_cast<PostgresqlEntry>(dlsym(module, kPostgresqlEntry));
        g_set_lock_wait = reinterpret_cast<void (*)(int)>(dlsym(module, kPostgresqlLockWaitEntry));
        if (g_set_lock_wait != nullptr && g_lock_wait_ms != 0) g_set_lock_wait(g_lock_wait_ms);
        if (entry == nullptr) load_failure = "the PostgreSQL engine module " + path + " has no entry point";
      }
    }
  }
  if (entry == nullptr) {
    why = load_failure;
    return nullptr;
  }
  char buffer[512] = {};
  Engine* engine = entry(&settings, buffer, sizeof buffer);
  if (engine == nullptr) why = buffer;
  return std::unique_ptr<Engine>(engine);
}

}  // namespace ziriz::store
