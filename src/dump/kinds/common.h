// What the kinds' dump units build their steps from: the writers that walk a part of the dump
// model in order, test the exclusions and render ahead of the writer, and the file count and
// release of a part of the model.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/exclusions.h"
#include "dump/model.h"
#include "dump/parse/decoration_targets.h"
#include "dump/render_ahead.h"
#include "dump/steps.h"
#include "layout/kinds.h"
#include "output/output.h"

namespace kt {

struct RoutineDef;

// Writes one object file under `kind_dir` per entry of a map keyed by (schema, name) that
// `keep` admits, in key order, named by the key's name; the texts are rendered (and their
// digests made) ahead of the writer. With `skip_empty`, an entry whose text is empty gets no
// file.
template <class Record, class Keep, class Render>
Result<void> write_entries(OutputTree& tree, const std::map<DumpKey, Record>& map, std::string_view kind_dir,
                           Keep keep, Render render, bool skip_empty = false) {
  using Entry = const std::pair<const DumpKey, Record>*;
  std::vector<Entry> entries;
  for (const auto& entry : map) {
    if (keep(entry.first)) entries.push_back(&entry);
  }
  return render_ahead(
      pool_of(tree), entries, [&](Entry entry) { return prepare_object_text(kind_dir, render(entry->second)); },
      [&](Entry entry, PreparedText&& prepared) -> Result<void> {
        if (skip_empty && prepared.text.empty()) return {};
        return write_object_file(tree, entry->first.first, kind_dir, entry->first.second,
                                 std::move(prepared));
      });
}

// Walks a map keyed by (schema, name) in key order, skipping excluded schemas, and writes one
// object file per entry under `kind_dir`, named by the key's name.
template <class Record, class Render>
Result<void> write_keyed(const Settings& settings, const Discoveries& found, OutputTree& tree,
                         const std::map<DumpKey, Record>& map, std::string_view kind_dir, Render render) {
  return write_entries(
      tree, map, kind_dir,
      [&](const DumpKey& key) { return !is_schema_excluded(settings, found, key.first); }, render);
}

// The same for the tables and the per-table groups (indexes, triggers, foreign keys): the
// table itself is also tested against the object exclusions.
template <class Group, class Render>
Result<void> write_table_groups(const Settings& settings, const Discoveries& found, OutputTree& tree,
                                const std::map<DumpKey, Group>& map, std::string_view kind_dir,
                                Render render) {
  return write_entries(
      tree, map, kind_dir,
      [&](const DumpKey& key) {
        return !is_schema_excluded(settings, found, key.first) &&
               !is_object_excluded(settings, found, key.first, key.second);
      },
      render);
}

// Lists in model order whose records carry their own schema and file stem; the texts are
// rendered ahead of the writer, as for the maps.
template <class Record, class Schema, class Stem, class Render>
Result<void> write_list(const Settings& settings, const Discoveries& found, OutputTree& tree,
                        const std::vector<Record>& list, std::string_view kind_dir, Schema schema_of,
                        Stem stem_of, Render render) {
  std::vector<const Record*> records;
  for (const Record& record : list) {
    if (!is_schema_excluded(settings, found, schema_of(record))) records.push_back(&record);
  }
  return render_ahead(
      pool_of(tree), records, [&](const Record* record) { return prepare_object_text(kind_dir, render(*record)); },
      [&](const Record* record, PreparedText&& prepared) -> Result<void> {
        return write_object_file(tree, schema_of(*record), kind_dir, stem_of(*record), std::move(prepared));
      });
}

// Overloads rendered in list order, each after a line feed but the first.
template <class Record, class Render>
std::string join_overloads(const std::vector<Record>& overloads, Render render) {
  std::string text;
  for (const Record& overload : overloads) {
    if (!text.empty()) text += '\n';
    text += render(overload);
  }
  return text;
}

// One part of the model: a member of a kind's store (`&TableStore::tables`).
template <auto Part>
auto& part_of(DumpModel& model) {
  return model.part<Part>();
}
template <auto Part>
const auto& part_of(const DumpModel& model) {
  return model.part<Part>();
}

// The number of records (or groups, or overload lists) of one part of the model: one file each.
template <auto Part>
size_t files_of(const DumpModel& model) {
  return part_of<Part>(model).size();
}

// Lets go of one part of the model.
template <auto Part>
void release_of(DumpModel& model) {
  std::remove_cvref_t<decltype(part_of<Part>(model))>().swap(part_of<Part>(model));
}

// The step of a kind whose records are one part of the model, one file each.
template <auto Part>
constexpr DumpStep counted_step(Result<void> (*write)(const Settings&, const Discoveries&, OutputTree&,
                                                      const DumpModel&),
                                std::span<const Route> routes, DecorationFinder* find = nullptr) {
  return {write, files_of<Part>, release_of<Part>, routes, find};
}

// Calls `visit` on every record of a part of the model: the items of a list, the values of a
// map, each overload of a map of overload lists.
template <class Part, class Visit>
void for_each_record(Part& part, Visit visit) {
  for (auto& item : part) {
    if constexpr (requires { item.second; }) {
      if constexpr (requires { item.second.front(); })
        for (auto& record : item.second) visit(record);
      else
        visit(item.second);
    } else {
      visit(item);
    }
  }
}

// The type of the records `for_each_record` visits in a part of the model.
template <class Part>
struct PartRecordOf {
  using type = typename Part::value_type;
};
template <class Key, class Record>
struct PartRecordOf<std::map<Key, Record>> {
  using type = Record;
};
template <class Key, class Record>
struct PartRecordOf<std::map<Key, std::vector<Record>>> {
  using type = Record;
};
template <class Part>
using PartRecord = typename PartRecordOf<Part>::type;

// The roles the records of one part of the model name: each one's owner and, with `Grantees`,
// the grantees of its privileges.
template <auto Part, bool Grantees>
void roles_of(const DumpModel& model, std::set<std::string>& roles) {
  for_each_record(part_of<Part>(model), [&](const auto& record) {
    if (!record.owner.empty()) roles.insert(record.owner);
    if constexpr (Grantees) {
      for (const AclEntry& entry : record.privileges)
        if (!entry.grantee.empty()) roles.insert(entry.grantee);
    }
  });
}

// The schemas of the records of one part of the model, a map keyed by (schema, name).
template <auto Part>
void schemas_of(const DumpModel& model, std::vector<std::string>& used) {
  for (const auto& [key, _] : part_of<Part>(model)) used.push_back(key.first);
}

// `step`, which also names the roles and the schemas of its records.
constexpr DumpStep naming(DumpStep step, void (*roles)(const DumpModel&, std::set<std::string>&),
                          void (*schemas)(const DumpModel&, std::vector<std::string>&)) {
  step.roles = roles;
  step.schemas = schemas;
  return step;
}

// The finder of a kind whose records are a map keyed by (schema, name), as its decorations name
// them: the record's target made by `Target`.
template <auto Part, auto Target>
Result<DecorationFound> find_keyed(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  return keyed_target(part_of<Part>(model), KT_TRY(qualified_reference(reference)), Target);
}

// One file per (schema, name) of a functions or procedures map whose schema is not excluded:
// the overloads rendered with `kind_word` in list order, each after a line feed but the first;
// written under `kind_dir` when the text is not empty.
Result<void> write_dump_routines(const Settings& settings, const Discoveries& found, OutputTree& tree,
                                 const std::map<DumpKey, std::vector<RoutineDef>>& routines,
                                 std::string_view kind_dir, std::string_view kind_word);

}  // namespace kt
