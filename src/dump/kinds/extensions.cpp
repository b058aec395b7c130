#include "dump/kinds/extensions.h"

#include <algorithm>
#include <string>

#include "catalog/extensions.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"

namespace kt {

namespace {

Result<void> write_extensions(const Settings& settings, const Discoveries& /*found*/, OutputTree& tree,
                              const DumpModel& model) {
  if (auto text = extension_manifest_text(settings, model.extensions())) {
    KT_TRY(write_extension_manifest(tree, *text));
  }
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "EXTENSION"}, Action::kParse, parse_create_extension},
};

Result<DecorationFound> find_extension(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  const std::string name = unquote_ident(reference);
  auto extension = std::find_if(model.extensions().begin(), model.extensions().end(),
                                [&](const ExtensionDef& e) { return e.name == name; });
  if (extension == model.extensions().end()) return DecorationFound(Miss::kObject);
  return DecorationFound(comment_target(*extension));
}

}  // namespace

// The manifest is not counted ahead: at most one file.
const DumpStep kDumpExtensions{.write = write_extensions,
                               .release = release_of<&ExtensionStore::extensions>,
                               .routes = kRoutes,
                               .find = find_extension};

}  // namespace kt
