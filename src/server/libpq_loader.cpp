#include "server/libpq_loader.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace kt::pq {

namespace {

// The library's name as the system's loader knows it: version 5 of its interface, which every
// PostgreSQL release since 8.0 ships.
constexpr char kLibrary[] = "libpq.so.5";

Api g_api;

// Fills `api` from the library `handle`; the first function it lacks, if any.
Result<void> resolve(void* handle, Api& api) {
  auto bind = [handle](auto& function, const char* name) -> Result<void> {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr)
      return failf("the PostgreSQL client library {} has no function {}", kLibrary, name);
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    return {};
  };
#define KT_LIBPQ_BIND(field, function) KT_TRY(bind(api.field, #function));
  KT_LIBPQ_FUNCTIONS(KT_LIBPQ_BIND)
#undef KT_LIBPQ_BIND
  return {};
}

}  // namespace

Result<const Api*> load() {
  static std::once_flag once;
  static Result<const Api*> outcome = fail("internal error: the client library was not loaded");
  std::call_once(once, [] {
    // Kept for the life of the process: connections hold the library's code until the end.
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      outcome = failf("cannot load the PostgreSQL client library {}: {}", kLibrary,
                      reason != nullptr ? reason : "unknown reason");
      return;
    }
    Api api;
    if (Result<void> resolved = resolve(handle, api); !resolved) {
      outcome = std::unexpected(std::move(resolved).error());
      return;
    }
    g_api = api;
    outcome = &g_api;
  });
  return outcome;
}

const Api& api() {
  return g_api;
}

}  // namespace kt::pq
