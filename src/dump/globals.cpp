#include "dump/globals.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "catalog/default_privileges.h"
#include "dump/kinds/default_privileges.h"
#include "dump/reader.h"
#include "dump/steps.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

namespace {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

bool begins_pg(std::string_view name) {
  return name.starts_with("pg_");
}

// `text` without the ";" characters at its end.
std::string_view strip_semicolons(std::string_view text) {
  while (!text.empty() && text.back() == ';') text.remove_suffix(1);
  return text;
}

// A decimal 32-bit signed integer with an optional sign, the whole text; nullopt otherwise.
std::optional<int32_t> parse_int32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  int64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The position of the first character at or after `pos` that is not white space.
size_t skip_white_space(std::string_view text, size_t pos) {
  return text.size() - trim_start_unicode(text.substr(std::min(pos, text.size()))).size();
}

// The setting text "name to value" of an ALTER ROLE … SET: both parts trimmed; a double-quoted
// name (pg_dumpall quotes every name that is not a plain lower-case identifier, such as
// "DateStyle" or "app.tenant") loses its quotes, as the server stores it.
Result<std::string> setting_text(std::string_view name, std::string_view value) {
  std::string_view trimmed_name = trim_unicode(name);
  std::string plain_name =
      trimmed_name.size() >= 2 && trimmed_name.front() == '"' && trimmed_name.back() == '"'
          ? unquote_ident(trimmed_name)
          : std::string(trimmed_name);
  return fmt::format("{} to {}", plain_name, KT_TRY(setting_values_text(trim_unicode(value))));
}

Result<void> parse_alter_role(GlobalsDump& globals, const DumpStatement& statement, std::string_view source) {
  const std::string at = dump_line(source, statement.line);
  IdentRead name = read_ident(skip_two_words(statement.text));
  if (name.ident.empty()) return failf("{}: an ALTER ROLE with no name", at);
  const std::string_view after = trim_unicode(name.rest);
  const StatementScan scan = scan_statement(after);
  const std::optional<size_t> set = find_keyword(scan, "SET");
  if (!set) return parse_role_attributes(globals, name.ident, after, statement.line, source);

  std::optional<std::string> database;
  if (std::optional<size_t> in_database = find_keyword(scan, "DATABASE");
      in_database && *in_database < *set) {
    database = read_ident(after.substr(*in_database + 8)).ident;
  }
  const std::string_view setting = trim_unicode(after.substr(*set + 3));
  size_t split = setting.find(" TO ");
  size_t separator = 4;
  if (split == std::string_view::npos) {
    split = setting.find('=');
    separator = 1;
  }
  if (split == std::string_view::npos) {
    return failf("{}: expected `SET <name> TO <value>`: {}", at, redact_password(statement.text));
  }
  std::string text = KT_TRY_CTX(setting_text(setting.substr(0, split), setting.substr(split + separator)),
                                fmt::format("{}: cannot read the value of this setting", at));
  globals.settings.push_back(RoleSetting{name.ident, std::move(text), std::move(database)});
  return {};
}

// The options of a role GRANT's WITH clause, [start, end) of the scanned clauses: a
// comma-separated list of ADMIN, INHERIT or SET, each followed by OPTION, TRUE or FALSE (any
// case).
Result<void> apply_membership_options(MembershipRecord& membership, const StatementScan& scan, size_t start,
                                      size_t end, std::string_view at) {
  for (std::string_view option : split_top_level(scan, start, end)) {
    const std::vector<std::string_view> words = split_words(option);
    const std::string name = words.empty() ? std::string() : ascii_upper(words[0]);
    const std::string value = words.size() == 2 ? ascii_upper(words[1]) : std::string();
    bool* target = name == "ADMIN"     ? &membership.admin_option
                   : name == "INHERIT" ? &membership.inherit_option
                   : name == "SET"     ? &membership.set_option
                                       : nullptr;
    if (!target || (value != "OPTION" && value != "TRUE" && value != "FALSE")) {
      return failf("{}: kelpie does not recognise the membership option `{}`", at, excerpt(option));
    }
    *target = value != "FALSE";
  }
  return {};
}

// GRANT or REVOKE … ON PARAMETER names … (pg_dumpall writes the privileges on configuration
// parameters from PostgreSQL 15 on): the parameters, noted as left out. False for a statement on
// anything else.
bool skip_parameter_privileges(GlobalsDump& globals, std::string_view text, std::string_view target_word) {
  const StatementScan scan = scan_statement(text);
  const std::optional<size_t> on = find_keyword(scan, "ON");
  if (!on) return false;
  const std::optional<std::string_view> names = after_words(text.substr(*on + 2), "PARAMETER");
  if (!names) return false;
  const size_t start = static_cast<size_t>(names->data() - text.data());
  const size_t end = find_keyword(scan, target_word, start).value_or(text.size());
  for (std::string_view name : split_top_level(scan, start, end))
    if (!name.empty()) globals.parameters_with_privileges.insert(unquote_ident(name));
  return true;
}

Result<void> parse_role_grant(GlobalsDump& globals, const DumpStatement& statement, std::string_view source) {
  const std::string at = dump_line(source, statement.line);
  const std::string_view body = trim_unicode(std::string_view(statement.text).substr(5));
  if (skip_parameter_privileges(globals, body, "TO")) return {};
  const StatementScan scan = scan_statement(body);
  if (find_keyword(scan, "ON")) {
    return failf(
        "{}: an object GRANT in a globals dump — this looks like a full pg_dumpall rather than "
        "`pg_dumpall --globals-only`",
        at);
  }
  const std::optional<size_t> to = find_keyword(scan, "TO");
  if (!to) return failf("{}: expected `GRANT <role> TO <role>`", at);

  // Each side is one role name; the member may be followed by the WITH and GRANTED BY clauses.
  // Reading the member as a name first keeps a member named like a clause keyword (an
  // unquoted `granted`) the member.
  const IdentRead group = read_ident(body.substr(0, *to));
  const IdentRead member = read_ident(body.substr(*to + 2));
  const std::string_view clauses = trim_unicode(strip_semicolons(trim_unicode(member.rest)));
  const StatementScan clause_scan = scan_statement(clauses);
  const std::optional<size_t> with = find_keyword(clause_scan, "WITH");
  const std::optional<size_t> granted = find_keyword(clause_scan, "GRANTED");
  const bool clauses_ok = clauses.empty() || with == size_t{0} || granted == size_t{0};
  if (group.ident.empty() || !trim_unicode(group.rest).empty() || member.ident.empty() || !clauses_ok) {
    return failf("{}: expected `GRANT <role> TO <role>`", at);
  }

  // A grant without an INHERIT option takes the member's own INHERIT attribute as it stands at
  // that point; the roles come before the grants in a globals dump.
  MembershipRecord membership{member.ident, group.ident};
  if (auto role = globals.roles.find(member.ident); role != globals.roles.end())
    membership.inherit_option = role->second.rolinherit;
  if (with) {
    const size_t clause_end = find_keyword(clause_scan, "GRANTED", *with).value_or(clauses.size());
    KT_TRY(apply_membership_options(membership, clause_scan, *with + 4, clause_end, at));
  }
  globals.memberships.push_back(std::move(membership));
  return {};
}

Result<void> parse_globals_statement(GlobalsDump& globals, const DumpStatement& statement,
                                     std::string_view source) {
  const std::string_view text = statement.text;
  if (starts_with_words(text, "CREATE ROLE") || starts_with_words(text, "CREATE USER")) {
    IdentRead name = read_ident(skip_two_words(text));
    if (name.ident.empty()) return failf("{}: a CREATE ROLE with no name", dump_line(source, statement.line));
    return parse_role_attributes(globals, name.ident, name.rest, statement.line, source);
  }
  if (starts_with_words(text, "ALTER ROLE") || starts_with_words(text, "ALTER USER")) {
    return parse_alter_role(globals, statement, source);
  }
  if (starts_with_words(text, "GRANT")) return parse_role_grant(globals, statement, source);
  if (starts_with_words(text, "REVOKE") && skip_parameter_privileges(globals, text, "FROM")) return {};
  if (starts_with_words(text, "CREATE TABLESPACE")) return {};
  return failf("{}: kelpie has no parser for this globals statement: {}", dump_line(source, statement.line),
               redact_password(text));
}

}  // namespace

// ---- The globals dump -----------------------------------------------------------------------


Result<void> parse_role_attributes(GlobalsDump& globals, const std::string& name, std::string_view text,
                                   size_t line, std::string_view source) {
  std::string_view attributes = trim_unicode(text);
  if (attributes.size() > 3 && attributes.starts_with("WITH"))
    attributes = trim_unicode(attributes.substr(4));

  RoleRecord role;
  if (auto found = globals.roles.find(name); found != globals.roles.end()) {
    role = found->second;
  } else {
    role.rolname = name;
  }
  bool login = globals.login_roles.contains(name);

  // Moves `pos` past the string constant at the next word, or past the next word when no
  // constant starts there: the value of PASSWORD or VALID UNTIL, whose words are not attributes.
  // The constant's value; none for a word.
  auto skip_value = [&](size_t& pos, std::string_view attribute) -> Result<std::optional<std::string>> {
    const size_t start = skip_white_space(attributes, pos);
    if (string_constant_at(attributes, start)) {
      Result<StringConstant> value = read_string_constant(attributes, start);
      const std::string what =
          fmt::format("{}: cannot read the value of {}", dump_line(source, line), attribute);
      // What is wrong with a password would quote a part of it.
      if (!value && attribute == "PASSWORD") return fail(what);
      if (!value) return fail_with(what, std::move(value).error());
      pos = value->end;
      return std::optional<std::string>(std::move(value->value));
    }
    pos = start;
    next_word(attributes, pos);
    return std::optional<std::string>();
  };

  size_t pos = 0;
  while (std::optional<std::string_view> raw = next_word(attributes, pos)) {
    const std::string_view word = strip_semicolons(*raw);
    if (word.empty()) continue;
    const std::string upper = ascii_upper(word);
    if (upper == "LOGIN" || upper == "NOLOGIN") {
      login = upper == "LOGIN";
    } else if (upper == "SUPERUSER" || upper == "NOSUPERUSER") {
      role.rolsuper = upper == "SUPERUSER";
    } else if (upper == "CREATEDB" || upper == "NOCREATEDB") {
      role.rolcreatedb = upper == "CREATEDB";
    } else if (upper == "CREATEROLE" || upper == "NOCREATEROLE") {
      role.rolcreaterole = upper == "CREATEROLE";
    } else if (upper == "INHERIT" || upper == "NOINHERIT") {
      role.rolinherit = upper == "INHERIT";
    } else if (upper == "REPLICATION" || upper == "NOREPLICATION") {
      role.rolreplication = upper == "REPLICATION";
    } else if (upper == "BYPASSRLS" || upper == "NOBYPASSRLS") {
      role.rolbypassrls = upper == "BYPASSRLS";
    } else if (upper == "ENCRYPTED" || upper == "UNENCRYPTED") {
      // No effect: the password itself is never kept.
    } else if (upper == "PASSWORD") {
      KT_TRY(skip_value(pos, "PASSWORD"));
    } else if (upper == "CONNECTION") {
      next_word(attributes, pos);  // LIMIT
      std::optional<std::string_view> limit = next_word(attributes, pos);
      role.rolconnlimit = parse_int32(strip_semicolons(limit.value_or("-1"))).value_or(-1);
    } else if (upper == "VALID") {
      size_t after_until = pos;
      std::optional<std::string_view> until = next_word(attributes, after_until);
      if (until && ascii_upper(strip_semicolons(*until)) == "UNTIL") pos = after_until;
      std::optional<std::string> value = KT_TRY(skip_value(pos, "VALID UNTIL"));
      role.rolvaliduntil.reset();
      if (value && !value->empty()) role.rolvaliduntil = std::move(*value);
    } else {
      return failf("{}: kelpie does not recognise the role attribute `{}` (in a statement for role {})",
                   dump_line(source, line), excerpt(upper), excerpt(name));
    }
  }

  if (login) {
    globals.login_roles.insert(name);
  } else {
    globals.login_roles.erase(name);
  }
  globals.roles.insert_or_assign(name, std::move(role));
  return {};
}

Result<GlobalsDump> parse_globals_dump(std::string_view text, std::string_view source) {
  // The reader refuses a dump that opens with the header line of pg_dumpall but lacks its
  // closing line, so a cut-short globals dump never passes for one with fewer roles.
  SplitDump dump = KT_TRY(split_dump(text, false, source));
  if (dump.format == DumpFormat::kPgDump) {
    return fail(
        "the globals dump is the output of pg_dump (its header line is \"-- PostgreSQL database dump\"): "
        "--from-globals-dump reads pg_dumpall --globals-only");
  }
  GlobalsDump globals;
  for (const DumpStatement& statement : dump.statements)
    KT_TRY(parse_globals_statement(globals, statement, source));
  for (MembershipRecord& membership : globals.memberships) {
    if (auto role = globals.roles.find(membership.member); role != globals.roles.end())
      membership.member_inherits = role->second.rolinherit;
  }
  return globals;
}

// ---- The globals/ tree of a dump run --------------------------------------------------------

std::set<std::string> collect_model_roles(const DumpModel& model) {
  std::set<std::string> roles;
  for (const DumpStepRow& row : dump_step_rows())
    if (row.step->roles) row.step->roles(model, roles);
  return roles;
}

bool is_relevant_group_role(const GlobalsDump& globals, const std::string& name) {
  return globals.roles.contains(name) && !globals.login_roles.contains(name) && !begins_pg(name);
}

bool is_group_membership(const GlobalsDump& globals, const MembershipRecord& membership) {
  return !globals.login_roles.contains(membership.member) &&
         !globals.login_roles.contains(membership.roleid) && !begins_pg(membership.member) &&
         !begins_pg(membership.roleid);
}

std::optional<RoleSettingRow> setting_in_scope(std::span<const std::string> relevant,
                                               std::string_view database, const RoleSetting& setting) {
  if (std::find(relevant.begin(), relevant.end(), setting.role) == relevant.end()) return std::nullopt;
  if (setting.database && *setting.database != database) return std::nullopt;
  return RoleSettingRow{setting.role, setting.setting, setting.database.has_value()};
}

Result<void> write_globals_tree(const Settings& settings, OutputTree& tree, const DumpModel& model,
                                const GlobalsDump& globals) {
  return write_globals_tree(settings, tree, collect_model_roles(model), model.default_privileges_role_wide(),
                            globals);
}

Result<void> write_globals_tree(const Settings& settings, OutputTree& tree,
                                const std::set<std::string>& model_roles,
                                std::span<const DefaultPrivilegeRecord> role_wide_default_privileges,
                                const GlobalsDump& globals) {
  print_out("Extracting globals...");

  std::vector<std::string> seed;
  for (const std::string& name : model_roles) {
    if (is_relevant_group_role(globals, name)) seed.push_back(name);
  }
  GlobalsRecords records;
  for (const MembershipRecord& membership : globals.memberships) {
    if (is_group_membership(globals, membership)) records.memberships.push_back(membership);
  }
  records.relevant = role_closure(seed, records.memberships);

  for (const std::string& name : records.relevant) {
    // A group that only memberships name has no CREATE ROLE, and so no file.
    if (auto role = globals.roles.find(name); role != globals.roles.end())
      records.roles.push_back(role->second);
  }
  GlobalsLeftOut left_out;
  left_out.parameters_with_privileges = globals.parameters_with_privileges.size();
  for (const DefaultPrivilegeRecord& record : role_wide_default_privileges) {
    if (keep_global_default_privilege(record, records.relevant))
      records.default_privileges.push_back(record);
    else
      left_out.default_privilege_grants.insert(grant_of(record));
  }
  for (const RoleSetting& setting : globals.settings) {
    if (std::optional<RoleSettingRow> row = setting_in_scope(records.relevant, settings.database, setting)) {
      records.settings.push_back(std::move(*row));
    }
  }
  print_globals_left_out(left_out);
  return write_globals_files(tree, records, settings.database);
}

}  // namespace kt
