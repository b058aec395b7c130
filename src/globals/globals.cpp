/*
 * Turns records about a cluster's roles into SQL statements and writes them as files through an
 * OutputTree. The render functions are pure: they build text from their arguments alone, and the
 * write functions pass that text on, stopping at the first error. A caller first widens its seed
 * names with role_closure, since render_memberships keeps a grant only when both of its roles are
 * in that list. Likewise, a stored "name=value" entry has to go through render_setting before it
 * is put in a RoleSettingRow, because render_role_setting inserts the setting text unchanged.
 */
#include "globals/globals.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

// ---- Relevance ------------------------------------------------------------------------------

std::vector<std::string> role_closure(std::span<const std::string> seed,
                                      std::span<const MembershipRecord> memberships) {
  // The set drops duplicate seeds and keeps the names in byte order, which the returned vector
  // takes over.
  std::set<std::string> relevant(seed.begin(), seed.end());
  if (!relevant.empty() && !memberships.empty()) {
    bool changed = true;
    // Passes repeat until one adds nothing, because a record may come before the one that makes
    // its member relevant. With seed a and the records b in c, a in b, the first pass adds b, the
    // second adds c and the third ends the loop. Membership cycles end too, since inserting a
    // known name does not count as a change.
    while (changed) {
      changed = false;
      for (const MembershipRecord& membership : memberships) {
        if (relevant.contains(membership.member) && relevant.insert(membership.roleid).second) changed = true;
      }
    }
  }
  return {relevant.begin(), relevant.end()};
}

// ---- Renderers ------------------------------------------------------------------------------

std::string sql_literal(std::string_view text) {
  return quote_literal(text);
}

std::string render_role(const RoleRecord& role) {
  std::string out = "create role " + quote_role(role.rolname);
  if (role.rolsuper) out += " superuser";
  if (role.rolcreatedb) out += " createdb";
  if (role.rolcreaterole) out += " createrole";
  // The one inverted flag: inheriting is the default, so only its absence is written.
  if (!role.rolinherit) out += " noinherit";
  if (role.rolreplication) out += " replication";
  if (role.rolbypassrls) out += " bypassrls";
  // Only -1 is left out. A limit of 0 is a real setting and gives "connection limit 0".
  if (role.rolconnlimit != -1) out += fmt::format(" connection limit {}", role.rolconnlimit);
  if (role.rolvaliduntil) out += " valid until " + sql_literal(*role.rolvaliduntil);
  out += ";\n";
  return out;
}

std::string render_membership(const MembershipRecord& membership) {
  std::vector<std::string> options;
  if (membership.admin_option) options.emplace_back("admin option");
  // A grant without this option follows the member's own attribute, so equal values need no text.
  // For a noinherit member, an inheriting grant gives "inherit true" and a non-inheriting one
  // gives nothing.
  if (membership.inherit_option != membership.member_inherits)
    options.emplace_back(membership.inherit_option ? "inherit true" : "inherit false");
  if (!membership.set_option) options.emplace_back("set false");
  return fmt::format("grant {} to {}{};\n", quote_role(membership.roleid), quote_role(membership.member),
                     options.empty() ? std::string() : " with " + join(options, ", "));
}

std::string render_memberships(std::span<const std::string> relevant,
                               std::span<const MembershipRecord> memberships) {
  auto is_relevant = [&](const std::string& name) {
    return std::find(relevant.begin(), relevant.end(), name) != relevant.end();
  };
  std::vector<MembershipRecord> kept;
  for (const MembershipRecord& membership : memberships) {
    // Both ends are tested because role_closure climbs from member to group only: a relevant group
    // can have members that are not in the list.
    if (is_relevant(membership.member) && is_relevant(membership.roleid)) kept.push_back(membership);
  }
  // The options break the tie of one pair granted by several grantors: the server and
  // pg_dumpall list such grants in orders of their own, and the file must not depend on them.
  std::stable_sort(kept.begin(), kept.end(), [](const MembershipRecord& a, const MembershipRecord& b) {
    // False sorts before true, so the plain form of a grant comes ahead of the one with the
    // option.
    return std::tie(a.member, a.roleid, a.admin_option, a.inherit_option, a.set_option) <
           std::tie(b.member, b.roleid, b.admin_option, b.inherit_option, b.set_option);
  });
  std::vector<std::string> statements;
  statements.reserve(kept.size());
  for (const MembershipRecord& membership : kept) statements.push_back(render_membership(membership));
  // Each statement already ends in a newline, so this separator leaves one blank line between two
  // statements and none after the last.
  return join(statements, "\n");
}

std::string render_role_setting(const RoleSettingRow& row, std::string_view database) {
  std::string target = "role " + quote_role(row.role);
  if (row.in_this_db) target += " in database " + quote_role(database);
  return fmt::format("alter {} set {};\n", target, row.setting);
}

std::string render_role_settings(std::span<const RoleSettingRow> rows, std::string_view database) {
  std::vector<RoleSettingRow> sorted(rows.begin(), rows.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const RoleSettingRow& a, const RoleSettingRow& b) {
    // The setting text is not compared, so the stable sort keeps the incoming order of settings
    // within one role and scope.
    return std::tie(a.role, a.in_this_db) < std::tie(b.role, b.in_this_db);
  });
  std::vector<std::string> statements;
  statements.reserve(sorted.size());
  for (const RoleSettingRow& row : sorted) statements.push_back(render_role_setting(row, database));
  return join(statements, "\n");
}

namespace {

// The settings whose value is a list of names, stored with each element quoted as needed.
bool is_list_setting(std::string_view name) {
  return name == "search_path" || name == "temp_tablespaces" || name == "local_preload_libraries" ||
         name == "shared_preload_libraries" || name == "session_preload_libraries";
}

// The elements of a stored list value: split at commas outside double quotes, quotes
// removed ("" inside quotes is one double quote). White space outside quotes at either end of
// an element is dropped, quoted text is kept as it stands, and an element that is empty
// without having been quoted is dropped. The server stores every element that needs it in
// quotes (' x ' as " x ", the empty name as ""), and pg_dumpall writes such elements unchanged.
std::vector<std::string> list_elements(std::string_view value) {
  // One element as its runs of quoted and unquoted text.
  struct Run {
    std::string text;
    // Decides whether the run may be trimmed and whether an empty element survives.
    bool quoted;
  };
  std::vector<std::string> elements;
  std::vector<Run> runs;
  auto run_of = [&](bool quoted) -> std::string& {
    // Unquoted characters extend the last run when it is unquoted too, while each opening quote
    // starts a run of its own, even if nothing follows it. The returned reference holds only until
    // the next push_back into runs.
    if (runs.empty() || runs.back().quoted != quoted || quoted) runs.push_back({"", quoted});
    return runs.back().text;
  };
  auto end_element = [&] {
    bool quoted = false;
    for (const Run& run : runs) quoted = quoted || run.quoted;
    // Only the outer ends are trimmed, and only where they are unquoted. An element stored as a
    // space, then " x " in quotes, then a space has three runs; the first and last become empty,
    // and the spaces inside the quotes stay.
    if (!runs.empty() && !runs.front().quoted) {
      std::string& first = runs.front().text;
      std::string_view kept = trim_unicode(first);
      // The pointer difference is the number of leading white space bytes, which relies on
      // trim_unicode returning a view into the same string. An all-blank run is handled apart, so
      // the position of an empty view does not matter.
      first.erase(0, kept.empty() ? first.size() : static_cast<size_t>(kept.data() - first.data()));
    }
    if (!runs.empty() && !runs.back().quoted) {
      std::string& last = runs.back().text;
      std::string_view kept = trim_unicode(last);
      last.resize(kept.empty() ? 0 : static_cast<size_t>(kept.data() - last.data()) + kept.size());
    }
    std::string element;
    for (const Run& run : runs) element += run.text;
    // A quoted empty name is kept, whereas the gap between two adjacent commas is not.
    if (!element.empty() || quoted) elements.push_back(std::move(element));
    runs.clear();
  };
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      // A quoted run, to its closing quote or the end of the value.
      std::string& text = run_of(true);
      // Stops with i on the closing quote, which the outer loop's increment then skips. Commas met
      // in here are plain text and do not end the element.
      for (++i; i < value.size(); ++i) {
        if (value[i] != '"') {
          text += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == '"') {
          // A doubled quote stands for one: "a""b" gives a"b. The extra increment keeps the second
          // quote from being taken as the closing one.
          text += '"';
          ++i;
        } else {
          break;
        }
      }
    } else if (c == ',') {
      end_element();
    } else {
      run_of(false) += c;
    }
  }
  // No comma follows the last element, so it is ended here. For an empty value there are no runs,
  // and nothing is added.
  end_element();
  return elements;
}

}  // namespace

std::optional<std::string> render_setting(std::string_view entry) {
  // The first "=" ends the name, and later ones belong to the value: a.b=x=y gives a.b to 'x=y'.
  size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view name = entry.substr(0, equals);
  std::string_view value = entry.substr(equals + 1);
  std::string value_text;
  if (is_list_setting(name)) {
    std::vector<std::string> literals;
    for (const std::string& element : list_elements(value)) literals.push_back(sql_literal(element));
    // A value without any element: "name to" alone would be no statement; the empty string
    // sets the empty list.
    value_text = literals.empty() ? sql_literal("") : join(literals, ", ");
  } else {
    // Commas have no meaning here, so the whole value becomes one literal: DateStyle=ISO, MDY
    // gives DateStyle to 'ISO, MDY'.
    value_text = sql_literal(value);
  }
  return fmt::format("{} to {}", name, value_text);
}

// ---- Writers --------------------------------------------------------------------------------

Result<void> write_role_files(OutputTree& tree, std::span<const RoleRecord> roles) {
  for (const RoleRecord& role : roles) {
    KT_TRY(write_object_file(tree, "globals", "roles", role.rolname, render_role(role)));
  }
  return {};
}

namespace {

Result<void> write_globals_file(OutputTree& tree, std::string_view file_name,
                                const std::string& text) {
  // Having nothing to write counts as success, and write_file is not called, so the path is not
  // claimed either.
  if (text.empty()) return {};
  return write_file(tree, "globals", file_name, text);
}

}  // namespace

Result<void> write_memberships_file(OutputTree& tree, std::span<const std::string> relevant,
                                    std::span<const MembershipRecord> memberships) {
  return write_globals_file(tree, "role_memberships.sql", render_memberships(relevant, memberships));
}

Result<void> write_global_default_privileges_file(OutputTree& tree,
                                                  std::span<const DefaultPrivilegeRecord> records) {
  return write_globals_file(tree, "default_privileges.sql",
                            render_default_privileges(std::nullopt, records));
}

Result<void> write_role_settings_file(OutputTree& tree, std::span<const RoleSettingRow> rows,
                                      std::string_view database) {
  return write_globals_file(tree, "settings.sql", render_role_settings(rows, database));
}

Result<void> write_globals_files(OutputTree& tree, const GlobalsRecords& records,
                                 std::string_view database) {
  KT_TRY(write_role_files(tree, records.roles));
  // Memberships arrive unfiltered and are cut down to the relevant list during rendering, unlike
  // the default privileges and settings below, which are written as given.
  KT_TRY(write_memberships_file(tree, records.relevant, records.memberships));
  KT_TRY(write_global_default_privileges_file(tree, records.default_privileges));
  KT_TRY(write_role_settings_file(tree, records.settings, database));
  return {};
}

// ---- What the globals/ tree leaves out -------------------------------------------------------

void print_globals_left_out(const GlobalsLeftOut& left_out) {
  // The grants are held in a set, so one recorded twice is counted once.
  if (const size_t count = left_out.default_privilege_grants.size(); count > 0) {
    print_err(fmt::format(
        "warning: {} role-wide default privilege {} left out: the globals/ tree holds no such role", count,
        count == 1 ? "grant to a LOGIN or built-in role" : "grants to LOGIN or built-in roles"));
  }
  if (const size_t count = left_out.parameters_with_privileges; count > 0) {
    print_err(fmt::format(
        "warning: the privileges on {} configuration parameter{} left out: the tree does not hold them",
        count, count == 1 ? "" : "s"));
  }
}

}  // namespace kt
