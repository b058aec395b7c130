// Placeholder until settings resolution is built.
#include "settings.h"

namespace kt {

Result<std::shared_ptr<Settings>> resolve_settings(const Cli&, const std::optional<std::filesystem::path>&) {
  return fail("settings resolution is not available yet");
}

}  // namespace kt
