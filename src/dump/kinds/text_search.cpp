#include "dump/kinds/text_search.h"

#include "catalog/text_search.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_text_search_dicts(const Settings& s, const Discoveries& found, OutputTree& tree,
                                     const DumpModel& model) {
  return write_keyed(s, found, tree, model.ts_dictionaries(), kind_name(TreeKind::kTextSearchDicts),
                     [&](const TsDictionaryDef& d) { return render_ts_dictionary(s.render_options(), d); });
}

Result<void> write_text_search_configs(const Settings& s, const Discoveries& found, OutputTree& tree,
                                       const DumpModel& model) {
  return write_keyed(
      s, found, tree, model.ts_configurations(), kind_name(TreeKind::kTextSearchConfigs),
      [&](const TsConfigurationDef& c) { return render_ts_configuration(s.render_options(), c); });
}

constexpr Route kDictionaryRoutes[] = {
    {{"CREATE", "TEXT", "SEARCH", "DICTIONARY"}, Action::kParse, parse_create_ts_dictionary},
};

constexpr Route kConfigurationRoutes[] = {
    {{"CREATE", "TEXT", "SEARCH", "CONFIGURATION"}, Action::kParse, parse_create_ts_configuration},
    {{"ALTER", "TEXT", "SEARCH", "CONFIGURATION"}, Action::kParse, parse_ts_add_mapping},
};

}  // namespace

const DumpStep kDumpTextSearchDicts = naming(
    counted_step<&TsDictionaryStore::ts_dictionaries>(
    write_text_search_dicts, kDictionaryRoutes,
    find_keyed<&TsDictionaryStore::ts_dictionaries, owned_target<TsDictionaryDef>>),
    roles_of<&TsDictionaryStore::ts_dictionaries, false>, schemas_of<&TsDictionaryStore::ts_dictionaries>);
const DumpStep kDumpTextSearchConfigs = naming(
    counted_step<&TsConfigurationStore::ts_configurations>(
    write_text_search_configs, kConfigurationRoutes,
    find_keyed<&TsConfigurationStore::ts_configurations, owned_target<TsConfigurationDef>>),
    roles_of<&TsConfigurationStore::ts_configurations, false>, schemas_of<&TsConfigurationStore::ts_configurations>);

}  // namespace kt
