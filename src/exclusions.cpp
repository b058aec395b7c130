// Placeholder until the exclusions file reader is built.
#include "exclusions.h"

namespace kt {

Result<ExclusionConfig> parse_exclusions_toml(std::string_view) { return ExclusionConfig{}; }

}  // namespace kt
