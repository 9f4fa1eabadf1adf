// Loading the PostgreSQL engine's module, only when a site names it.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "store/postgresql/module.h"
#include "store/unwinder.h"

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

namespace {

// The module, loaded once and never unloaded (its objects live until exit);
// null with why in `why` when it cannot be loaded.
void* module_handle(std::string& why) {
  static std::mutex guard;
  static void* handle = nullptr;
  static std::string load_failure;
  std::lock_guard<std::mutex> lock(guard);
  if (handle == nullptr && load_failure.empty()) {
    std::string path = !testing_path().empty() ? testing_path() : own_folder() + kPostgresqlModule;
    // Bound lazily, as a program's own libraries are: a request calls few of
    // the functions of libpq's dependencies (TLS, Kerberos, LDAP), and
    // binding them all at load costs every request process a measurable
    // part of its start (libpq itself asks to be bound at load).
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
#ifdef ZIRIZ_MODULE_DIR
    // A program linked with the library's objects (the operations tool)
    // lives elsewhere than the library: the installed module then.
    if (module == nullptr && testing_path().empty()) {
      std::string installed = std::string(ZIRIZ_MODULE_DIR) + "/" + kPostgresqlModule;
      if (void* found = dlopen(installed.c_str(), RTLD_LAZY | RTLD_LOCAL)) module = found;
    }
#endif
    if (module == nullptr) {
      const char* error = dlerror();
      load_failure = "the PostgreSQL engine cannot be loaded (" + std::string(error != nullptr ? error : path) + ")";
    } else if (auto use = reinterpret_cast<PostgresqlUnwinderEntry>(dlsym(module, kPostgresqlUnwinderEntry));
               use == nullptr) {
      load_failure = "the PostgreSQL engine module (" + path + ") is of another version of the library";
    } else {
      // Before anything of the module runs: its failures unwind through the
      // library's frames, with the library's unwinder.
      const UnwinderTable table = own_unwinder();
      use(&table);
      handle = module;
      g_set_lock_wait = reinterpret_cast<void (*)(int)>(dlsym(module, kPostgresqlLockWaitEntry));
      if (g_set_lock_wait != nullptr && g_lock_wait_ms != 0) g_set_lock_wait(g_lock_wait_ms);
    }
  }
  if (handle == nullptr) why = load_failure;
  return handle;
}

template <typename Made, typename Entry>
std::unique_ptr<Made> made_by(const char* name, const EngineSettings& settings, std::string& why) {
  void* module = module_handle(why);
  if (module == nullptr) return nullptr;
  auto entry = reinterpret_cast<Entry>(dlsym(module, name));
  if (entry == nullptr) {
    why = std::string("the PostgreSQL engine module has no entry point ") + name;
    return nullptr;
  }
  char buffer[512] = {};
  Made* made = entry(&settings, buffer, sizeof buffer);
  if (made == nullptr) why = buffer;
  return std::unique_ptr<Made>(made);
}

}  // namespace

std::unique_ptr<Engine> load_postgresql_engine(const EngineSettings& settings, std::string& why) {
  return made_by<Engine, PostgresqlEntry>(kPostgresqlEntry, settings, why);
}

std::unique_ptr<Maintenance> load_postgresql_maintenance(const EngineSettings& settings, std::string& why) {
  return made_by<Maintenance, PostgresqlMaintenanceEntry>(kPostgresqlMaintenanceEntry, settings, why);
}

}  // namespace ziriz::store
