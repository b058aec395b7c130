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

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/threads.h"
#include "config/settings.h"
#include "output/statements.h"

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

// The layout's own names at the top of the tree: a schema directory that bears one of them
// would take the place of the cluster globals or of the extension manifest. `globals_opt_out`
// says how this run's caller leaves the globals/ tree out ("--no-globals"), or is absent when
// the run writes no globals/ tree. The error names the schema, what it collides with and how
// to go on; the drivers check every schema that gets a directory before anything is written.
Result<void> check_schema_directory(std::string_view schema, std::optional<std::string_view> globals_opt_out);

// ---------------------------------------------------------------------------------------
// Trackers

// The SHA-256 digest of a text.
using ContentDigest = std::array<unsigned char, 32>;

// Texts, each with a `Value`, held compactly for records of a run's many paths: the bytes of
// the texts in large blocks, the entries in a deque (which grows without moving them) and an
// open-addressing table of their places, rather than a heap node and a string per text.
// Entries are never removed one by one; iteration is in insertion order.
template <class Value>
class TextTable {
 public:
  struct Entry {
    std::string_view first;
    [[no_unique_address]] Value second;
  };
  using const_iterator = typename std::deque<Entry>::const_iterator;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // The entry of `text`, or null.
  Entry* find(std::string_view text) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(text) & mask; slots_[at] != 0; at = (at + 1) & mask) {
      Entry& entry = entries_[slots_[at] - 1];
      if (entry.first == text) return &entry;
    }
    return nullptr;
  }
  const Entry* find(std::string_view text) const { return const_cast<TextTable*>(this)->find(text); }

  // The entry of `text` and true when it was added (with a default `Value`), false when there.
  std::pair<Entry*, bool> try_emplace(std::string_view text) {
    if (Entry* found = find(text)) return {found, false};
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) rehash(std::max<size_t>(slots_.size() * 2, 64));
    entries_.push_back(Entry{keep(text), Value{}});
    place(entries_.size() - 1);
    return {&entries_.back(), true};
  }

  // Makes room in the index for `count` entries in all, so that a run that knows its number of
  // files does not rebuild it step by step. The entries themselves take memory as they come.
  void reserve(size_t count) {
    size_t slots = std::max<size_t>(slots_.size(), 64);
    while (count * 4 > slots * 3) slots *= 2;
    if (slots != slots_.size()) rehash(slots);
  }

  void clear() { *this = TextTable(); }

  // A copy of `text` that lasts as long as the table, made in blocks rather than one by one.
  // When memory runs out (std::bad_alloc) the table is as it was: a new block is taken in
  // only once it and its place in the list have been allocated.
  std::string_view keep(std::string_view text) {
    constexpr size_t kBlock = size_t{64} << 10;
    if (text.size() > free_bytes_) {
      const size_t size = std::max(kBlock, text.size());
      test_allocation_point("table");
      auto block = std::make_unique_for_overwrite<char[]>(size);
      blocks_.push_back(std::move(block));  // when this throws, the block goes with `block`
      free_at_ = blocks_.back().get();
      free_bytes_ = size;
    }
    char* copy = free_at_;
    std::copy(text.begin(), text.end(), copy);
    free_at_ += text.size();
    free_bytes_ -= text.size();
    return {copy, text.size()};
  }

 private:
  void place(size_t index) {
    const size_t mask = slots_.size() - 1;
    size_t at = std::hash<std::string_view>{}(entries_[index].first) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(index + 1);
  }
  void rehash(size_t slots) {
    slots_.assign(slots, 0);
    for (size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::deque<Entry> entries_;
  std::vector<uint32_t> slots_;  // place in `entries_` + 1, 0 for none; at most three quarters full
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_at_ = nullptr;  // the unused end of the last block
  size_t free_bytes_ = 0;
};

// Who claimed an output path: for collision messages and the identical-rewrite check. The
// text itself is not kept, only its digest; the description lies in the table's blocks.
struct WriteTarget {
  std::string_view description;
  ContentDigest digest{};
};

// Output paths by their text. The writer builds every path of a run the same way (the output
// root joined with encoded names), so one file has one text. Iteration gives each path as a
// view.
class PathSet {
 public:
  struct None {};
  class const_iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;
    const_iterator() = default;
    explicit const_iterator(TextTable<None>::const_iterator at) : at_(at) {}
    const std::string_view& operator*() const { return at_->first; }
    const std::string_view* operator->() const { return &at_->first; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    bool operator==(const const_iterator&) const = default;

   private:
    TextTable<None>::const_iterator at_;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  PathSet() = default;
  PathSet(std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) emplace(path);
  }

  // Adds `path`; false when it was there.
  bool emplace(std::string_view path) { return table_.try_emplace(path).second; }
  bool contains(const std::string& path) const { return table_.find(path) != nullptr; }
  size_t count(const std::string& path) const { return contains(path) ? 1 : 0; }
  size_t size() const { return table_.size(); }
  bool empty() const { return table_.empty(); }
  void reserve(size_t count) { table_.reserve(count); }
  const_iterator begin() const { return const_iterator(table_.begin()); }
  const_iterator end() const { return const_iterator(table_.end()); }

  // The same paths, in any order.
  bool operator==(const PathSet& other) const {
    if (size() != other.size()) return false;
    for (std::string_view path : *this) {
      if (other.table_.find(path) == nullptr) return false;
    }
    return true;
  }

 private:
  TextTable<None> table_;
};

// Every file written this run.
struct WrittenFilesTracker {
  std::mutex mutex;
  PathSet paths;
};

// Which object claimed which output path.
struct WriteTargetsTracker {
  std::mutex mutex;
  class Targets : public TextTable<WriteTarget> {
   public:
    // The claim of `path`; throws when there is none.
    const WriteTarget& at(const std::string& path) const {
      const Entry* found = find(path);
      if (found == nullptr) throw std::out_of_range("no write target for " + path);
      return found->second;
    }
  } targets;
};

// The run's output tree (output/tree.h): the trackers above, the open directories and the
// staged files of one run. The run makes it and hands it to every step that writes, prunes or
// summarises.
class OutputTree;
class TaskPool;

// The run's task pool that `tree` was given (the tree's, for a view of it), or null.
TaskPool* pool_of(const OutputTree& tree);

// The SHA-256 digest of `text`.
ContentDigest content_digest(std::string_view text);

// Claims `path` for the object described by `description` with the raw `text`. A second claim
// with identical text succeeds (the same bytes are written again); a different text fails
// with the filename-collision error and leaves the first claim in place. Texts are compared by
// their digests.
Result<void> claim_write_target(OutputTree& tree, const std::string& path,
                                std::string_view description, std::string_view text);

// The same with the text's digest made beforehand; the description is kept only when the
// path is new.
Result<void> claim_write_target(OutputTree& tree, const std::string& path, std::string&& description,
                                const ContentDigest& digest);

// Makes room in the run's trackers of claimed and written paths for `files` more paths, so
// that a run that knows how many files it writes does not grow them step by step.
void expect_written_files(OutputTree& tree, size_t files);

// Records a successfully written file (the path as written, not canonical).
void record_written_file(OutputTree& tree, const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------
// The run's output tree
//
// How a run puts its files in place: `direct` writes each file at once (a failed run leaves
// what it wrote); `staged` changes nothing that was in the tree until the run commits.
enum class WriteMode { direct, staged };

// A run's hold on its output tree, from before its first write to its end. The tree's mode
// (given when the run makes it) says how its files are put in place.
//
// `open` refuses a root that is a symbolic link to nothing, creates the root with its missing
// parents and locks it (flock on the root's own descriptor, no file added): a second run into
// the same directory fails at once, saying the directory is in use, until this one ends.
//
// Staged, a new or changed file in a directory that was there is written under a temporary
// name (".kt-<pid>-<n>.tmp") beside its target, and a file in a directory the run created is
// written there at once. `commit` renames the staged files into place. A run that ends
// without committing (an error, or SIGINT, SIGTERM, SIGHUP or SIGQUIT while the run is open, which
// are then handled on a thread of their own and end the process as they would have) removes
// the temporaries, the files of the directories it created, those directories, and a root it
// created: the tree is as it was, file for file, byte for byte, with the same modification
// times. Two new files that the file system takes for one (it folds case or normalises names)
// are found when they are renamed into place, and the commit undoes itself before any
// existing file has been replaced.
//
// Either way, `commit` then removes what runs that were killed left of the temporary name form
// in the root, the schema directories and their kind directories; nothing else.
//
// A test hook: with KT_TEST_COMMIT_PAUSE_FD=N in the environment, the commit of a staged tree
// writes a line to the descriptor N right after its first rename, then waits until a signal
// has come (a minute at most).
class OutputRun {
 public:
  static Result<OutputRun> open(OutputTree& tree);
  OutputRun(OutputRun&& other) noexcept;
  OutputRun& operator=(OutputRun&&) = delete;
  OutputRun(const OutputRun&) = delete;
  OutputRun& operator=(const OutputRun&) = delete;
  // Abandons the run unless it committed, and lets go of the lock.
  ~OutputRun();

  // Puts the staged files in place, then runs `then` (the prune), as one step that SIGINT,
  // SIGTERM, SIGHUP or SIGQUIT does not cut short: such a signal is put off until the step has
  // ended, and told then on standard error with what came of the step; the process ends by it
  // at `end_by_deferred_interrupt`. Every writer of the run must have finished.
  Result<void> commit(const std::function<Result<void>()>& then = {});

 private:
  struct State;
  explicit OutputRun(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Ends the process by the signal that a run put off while its files were being put in place,
// as that signal would have ended it; returns when there is none. Called once the run has
// reported its outcome.
void end_by_deferred_interrupt();

// ---------------------------------------------------------------------------------------
// Writers
//
// The writers hold a descriptor of the output root (created with its missing parents on the
// first write when no run opened it; the root itself may be a link) and reach every directory
// and file below it without following a symbolic link: a link where a directory of the tree
// belongs stops the write with an error, and a link or a hard link at a file's own name is
// replaced, never written through. Each directory is created (permission bits 0777, umask
// applies) and checked once per run; a bounded number of them stay open, shared by every
// thread that writes.
//
// A file that already holds exactly the bytes to write is left alone (no write, its time
// stamps unchanged). A new file is created and written; an existing file with other bytes is
// replaced at its path by a file written beside it under a temporary name, so that another
// name of the old file keeps the old bytes.
//
// Two of the run's paths that reach one file on disk (same device and inode: a file system
// that folds case or normalises names, or hard links) stop the write with a filename collision
// naming both objects; so do two directories of the tree that are one.

// Writes <root>/<dir1>/<dir2>/<name>.sql, the text passed through `group_statements`.
// `dir1` is a schema name or "globals"; `dir2` a kind directory or "roles"; `name` the file
// stem before encoding. The path is claimed first (the description is `dir2`, ": " and the
// first non-blank line of the text), so two objects mapping to one file with different texts
// stop with the collision error before anything is written.
Result<void> write_object_file(OutputTree& tree, std::string_view dir1, std::string_view dir2,
                               std::string_view name, std::string text);

// An object file's text with the digest and description that claiming its path takes, made
// where the text is rendered (on any thread) by `prepare_object_text`.
struct PreparedText {
  std::string text;
  ContentDigest digest{};
  std::string description;
};

// `text`, to be written under the kind directory `dir2` by `write_object_file`.
PreparedText prepare_object_text(std::string_view dir2, std::string text);

// `write_object_file` of a text prepared beforehand for the same `dir2`.
Result<void> write_object_file(OutputTree& tree, std::string_view dir1, std::string_view dir2,
                               std::string_view name, PreparedText prepared);

// Writes <root>/<dir>/<file_name> with the text byte for byte (no grouping). `file_name`
// carries its own extension. The path is claimed like `write_object_file` does (the
// description is `file_name`, ": " and the first non-blank line).
Result<void> write_file(OutputTree& tree, std::string_view dir, std::string_view file_name,
                        std::string_view text);

// Writes <root>/extensions.sql, the text passed through `group_statements`. No claim: nothing
// else writes that path.
Result<void> write_extension_manifest(OutputTree& tree, std::string_view text);

// ---------------------------------------------------------------------------------------
// Background writing
//
// While a `BackgroundWrites` lives, the writers called with its `tree()` check and claim each
// path at once (a collision still stops the caller at the object that causes it), then hand
// the file to the tree's task pool and return without waiting: the caller goes on reading and
// rendering while the files reach the disk. A worker puts a file in place exactly as a direct
// write does, and records it. One path is always written by one thread, in the order handed
// in. The bytes waiting to be written are bounded; a writer that would go beyond the bound
// waits, writing files itself when no worker has come for them.
//
// `finish` waits for every file handed in and returns the error of the first file, in
// hand-in order, that could not be written. Once a file has failed, the writers called with
// that `tree()` return that error at once, so the caller stops at its next file. The writers
// called with the tree itself write directly, as do all when the tree has no pool with a
// worker.
class BackgroundWrites {
 public:
  struct State;

  explicit BackgroundWrites(OutputTree& tree);
  // Waits for the files handed in; `finish` is the way to learn of a failure.
  ~BackgroundWrites();
  BackgroundWrites(const BackgroundWrites&) = delete;
  BackgroundWrites& operator=(const BackgroundWrites&) = delete;

  // The view of the tree to hand to the writers.
  OutputTree& tree() { return *view_; }

  Result<void> finish();

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<OutputTree> view_;
};

// The workers that the writing of a tree's files takes at most: one per CPU the process may
// run on, up to six.
// Creating files is the kernel's work, and a fresh tree's files are created by as many threads
// as there are directories being filled at once.
size_t writing_workers();

// Whether the writer opens a directory it has not yet opened this run with one `openat2` call
// that refuses links on the whole path (where the kernel has it), before it falls back to its
// walk from directory to directory. On by default; tests turn it off to exercise the walk.
void set_writer_uses_openat2(bool on);

// ---------------------------------------------------------------------------------------
// Prune
//
// Removes the files that this run did not write (those `tree` has no record of) from the
// positions the layout writes, and the directories of the layout that this removal left
// empty, printing "Pruned {n} stale file(s) from {canonical root}" when anything was removed,
// then the files removed, one indented line each, relative to the root ("  s/views/v.sql"):
// all of them up to ten, else the first ten in byte order and "  and {n - 10} more". Does
// nothing unless `settings.prune` is on or when the root does not exist.
//
// The positions below the root (names as encoded; a `.sql` name never begins with "."):
//   extensions.sql
//   <schema>/schema.sql, <schema>/default_privileges.sql
//   <schema>/<kind>/<name>.sql      <kind> one of the kind directories (layout/kinds.h)
//   globals/role_memberships.sql, globals/settings.sql, globals/roles/<name>.sql
// A file at such a position is removed whoever wrote it (a hand-written
// docs/functions/howto.sql too: "docs" is taken for a schema); whatever else lies in the tree
// (change scripts, seed data, notes, hidden directories such as .git, directories of other
// names) is never touched. Nothing is followed: an entry at a
// position that is a symbolic link is removed as a link, and a link where a directory of the
// layout belongs is not descended into. A directory (never the root) is removed only when
// prune removed something from it and nothing is left in it.
//
// `spared_kinds` names the passes whose earlier output must survive because they failed this
// run (under --continue-on-error): their files are missing from the tracker although their
// objects may still exist. Pass names equal kind directory names. A file is spared when
//   - it is <root>/<schema>/<kind>/<name>.sql with <kind> in the set (this covers globals/roles/
//     too, for the name "roles");
//   - it is <root>/extensions.sql and "extensions" is in the set;
//   - it is <root>/<schema>/schema.sql and "schemas" is in the set;
//   - it is <root>/<schema>/default_privileges.sql and "default_privileges" is in the set
//     (this includes globals/default_privileges.sql);
//   - it is one of the globals/ tree's files and "globals" is in the set, for a driver that did
//     not (or could not) extract the globals.
// The lines are written to `out` as one string, then flushed.
Result<void> prune_stale_files(const Settings& settings, OutputTree& tree,
                               const std::set<std::string>& spared_kinds = {}, std::FILE* out = stdout);

// The part of the tree a run answers for: all of it, or the globals/ tree alone (the `globals`
// run, which writes nothing else).
enum class StaleScope { whole_tree, globals };

// For a run that does not prune: counts the files that prune would remove (the same walk, with
// the same `spared_kinds`), removing nothing, and when there are any writes one warning to
// `err`, so that a user who commits the tree hears of objects that are gone:
//   "warning: {n} files in {output dir} were not written by this run (objects no longer in the
//   database?); --prune removes them"
// (one file: "1 file … was …; --prune removes it"), then the files as prune lists them (relative
// to the output directory, globals/ ones too). For the globals/ tree alone the directory
// is {output dir}/globals, the likely cause roles the database no longer names, and a run of the
// whole tree with --prune what removes them. Nothing when the root does not exist. A walk that
// fails is told in a warning too: the tree is written, and the run stands.
void warn_of_stale_files(const Settings& settings, OutputTree& tree,
                         const std::set<std::string>& spared_kinds = {},
                         StaleScope scope = StaleScope::whole_tree, std::FILE* err = stderr);

// The recorded paths relative to `root`, components joined with "/" ("s/tables/t.sql"): the
// files that prune keeps. A path that does not lie below `root` is left out.
std::set<std::string> written_relative_paths(const std::filesystem::path& root,
                                             const PathSet& written);

// The error of a failed removal with the context "pruning stale file {path}".
Error prune_error_context(Error removal_error, const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------
// Write summary

// The summary category of a written path below `root` (as configured): "extensions
// manifest", "default-privilege files", "schemas", "globals files", the kind directory with
// "_" as spaces, else the file stem or "other".
std::string write_category(const std::filesystem::path& root, const std::filesystem::path& path);

// The summary line without its line end: "Wrote: 1 schemas, 3 tables (4 files under out)",
// or "Wrote: nothing (0 files under out)". Reads the tree's written-files tracker under its lock.
std::string write_summary_line(OutputTree& tree);

// Writes the summary line and "\n" to `out` as one string, then flushes; holds the
// written-files lock while counting and printing.
void print_write_summary(OutputTree& tree, std::FILE* out = stdout);

}  // namespace kt
