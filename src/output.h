// The output tree writer: maps object names to paths below the output root, keeps every
// write inside that root, catches two objects mapping to one file, writes the files and
// records them; and the end-of-run steps that read the record: prune and the summary line.
//
// Layout below the output root (each name encoded with `encode_path_component`):
//   extensions.sql                      write_extension_manifest
//   <schema>/schema.sql                 write_file
//   <schema>/default_privileges.sql     write_file
//   <schema>/<kind>/<stem>.sql          write_object_file
//   globals/roles/<role>.sql            write_object_file
//   globals/{role_memberships,default_privileges,settings}.sql   write_file
#pragma once

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "settings.h"
#include "statements.h"

namespace kt {

// ---------------------------------------------------------------------------------------
// Path mapping and containment

// Encodes one path component reversibly: "%", "/", "\" and code points below U+0020 become
// "%XX" (upper-case hex); a "." at the start of the component or right after an encoded "/"
// or "\" becomes "%2E"; everything else (U+007F and non-ASCII included) is kept. Distinct
// names give distinct components, and no component is ".", ".." or holds a separator.
std::string encode_path_component(std::string_view text);

// The components of a path as the writer compares them: "/" for the root directory, then
// the names; empty components and "." components are dropped, except a leading ".".
std::vector<std::string> path_components(const std::filesystem::path& path);

// True when `prefix`'s components are a prefix of `path`'s (equal paths included).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// "refusing to write outside the output directory: {path}".
Error outside_root_error(const std::filesystem::path& path);

// Lexical containment check: `path` must begin with `root` and every further component must
// be a plain name. The error is a single message, to be returned unchanged.
Result<void> check_inside_root(const std::filesystem::path& root, const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------
// Trackers

// Claims `path` for the object described by `description` with the raw `text`. A second claim
// with identical text succeeds (the same bytes are written again); a different text fails
// with the filename-collision error and leaves the first claim in place.
Result<void> claim_write_target(const Settings& settings, const std::filesystem::path& path,
                                std::string_view description, std::string_view text);

// Records a successfully written file (the path as written, not canonical).
void record_written_file(const Settings& settings, const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------
// Writers
//
// Every writer creates the directories it needs (permission bits 0777, umask applies) and
// writes the file in one step (create or truncate, no temporary file). Beyond the lexical
// check, no write lands outside the output root through a symbolic link: each existing
// directory on the way down from the root must resolve inside the canonical root, and the
// file is opened without following a link at its own name unless that link resolves inside
// the root; otherwise the error is `outside_root_error`. The root itself may be a link.

// Writes <root>/<dir1>/<dir2>/<name>.sql, the text passed through `group_statements`.
// `dir1` is a schema name or "globals"; `dir2` a kind directory or "roles"; `name` the file
// stem before encoding. The path is claimed first (the description is `dir2`, ": " and the
// first non-blank line of the text), so two objects mapping to one file with different texts
// stop with the collision error before anything is written.
Result<void> write_object_file(const Settings& settings, std::string_view dir1, std::string_view dir2,
                               std::string_view name, std::string_view text);

// Writes <root>/<dir>/<file_name> with the text byte for byte (no grouping). `file_name`
// carries its own extension. The path is claimed like `write_object_file` does (the
// description is `file_name`, ": " and the first non-blank line), so that a schema named
// "globals" and the cluster-wide globals/ files cannot silently overwrite one another.
Result<void> write_file(const Settings& settings, std::string_view dir, std::string_view file_name,
                        std::string_view text);

// Writes <root>/extensions.sql, the text passed through `group_statements`, creating the
// root with its missing parents. No claim: nothing else writes that path.
Result<void> write_extension_manifest(const Settings& settings, std::string_view text);

// ---------------------------------------------------------------------------------------
// Prune
//
// Removes the `.sql` files below the output root that this run did not write (the
// written-files tracker decides), and the empty directories below the root, printing
// "Pruned {n} stale file(s) from {canonical root}" when anything was removed. Does nothing
// unless `settings.prune` is on or when the root cannot be examined.
//
// Never descends into (or removes) a directory whose name begins with ".", so a tree kept at
// the top of a repository leaves `.git` alone.
//
// `spared_kinds` names the passes whose earlier output must survive because they failed this
// run (under --continue-on-error): their files are missing from the tracker although their
// objects may still exist. Pass names equal kind directory names. A `.sql` file is spared when
//   - it lies anywhere below <root>/<schema>/<kind>/ with <kind> in the set (this covers
//     globals/roles/ too, for the name "roles");
//   - it is <root>/extensions.sql and "extensions" is in the set;
//   - it is <root>/<schema>/schema.sql and "schemas" is in the set;
//   - it is <root>/<schema>/default_privileges.sql and "default_privileges" is in the set
//     (this includes globals/default_privileges.sql);
//   - it is one of the globals/ tree's files (globals/roles/*, globals/role_memberships.sql,
//     globals/default_privileges.sql, globals/settings.sql) and "globals" is in the set, for a
//     driver that did not (or could not) extract the globals.
// Empty directories are removed regardless: an empty directory holds nothing to lose.
// The line is written to `out` as one string, then flushed.
Result<void> prune_stale_files(const Settings& settings, const std::set<std::string>& spared_kinds = {},
                               std::FILE* out = stdout);

// The canonical form of every recorded path; a path that cannot be canonicalised is left out.
std::set<std::filesystem::path> canonical_written_paths(const std::set<std::filesystem::path>& written);

// The recursive walk of prune over `dir`, below the canonical `root`; adds one to `removed`
// per removed file.
Result<void> walk_output_dir(const std::filesystem::path& dir, const std::filesystem::path& root,
                             const std::set<std::filesystem::path>& kept,
                             const std::set<std::string>& spared_kinds, size_t& removed);

// The error of a failed removal with the context "pruning stale file {path}".
Error prune_error_context(Error removal_error, const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------
// Write summary

// The summary category of a written path below `root` (as configured): "extensions
// manifest", "default-privilege files", "schemas", "globals files", the kind directory with
// "_" as spaces, else the file stem or "other".
std::string write_category(const std::filesystem::path& root, const std::filesystem::path& path);

// The summary line without its line end: "Wrote: 1 schemas, 3 tables (4 files under out)",
// or "Wrote: nothing (0 files under out)". Reads the written-files tracker under its lock.
std::string write_summary_line(const Settings& settings);

// Writes the summary line and "\n" to `out` as one string, then flushes; holds the
// written-files lock while counting and printing.
void print_write_summary(const Settings& settings, std::FILE* out = stdout);

}  // namespace kt
