// Scaffolding of the live catalog tests: a fixture over the running servers that runs one pass
// into a fresh directory and reads back what it wrote, and the text substitution with which
// the tests put the names of their own roles into SQL and expected files.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "catalog/mod_live.h"
#include "catalog/pass_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "output/output.h"
#include "pg_exec.h"
#include "server/connection.h"
#include "servers.h"

namespace kt::test {

// One extraction pass.
using Pass = LivePass*;

// What one pass run left behind.
struct PassRun {
  bool ok = false;
  std::string error;                         // the error's one-line form when not ok
  std::string progress;                      // standard output of the pass
  std::string warnings;                      // standard error of the pass
  std::map<std::string, std::string> files;  // path below the output root -> contents
  size_t recorded = 0;                       // files the tree recorded as written
};

// Runs `pass` on `client` with `settings` and what the run `found` into a tree of its own at
// settings.output_dir, both output streams captured, and reads back the files below it.
PassRun run_pass(Pass pass, Client& client, const Settings& settings, const Discoveries& found = {});

// What a test changes of a pass's settings and, with a second parameter, of what the run found
// before the pass (the objects its exclusion queries named, for one).
class Adjust {
 public:
  Adjust() = default;
  template <class F>
  requires std::invocable<const F&, Settings&> Adjust(F f)
      : adjust_([f = std::move(f)](Settings& settings, Discoveries&) { f(settings); }) {}
  template <class F>
  requires std::invocable<const F&, Settings&, Discoveries&> Adjust(F f) : adjust_(std::move(f)) {}

  void operator()(Settings& settings, Discoveries& found) const {
    if (adjust_) adjust_(settings, found);
  }

 private:
  std::function<void(Settings&, Discoveries&)> adjust_;
};

// The name of each instance of a live test: its server's key prefix ("PG16").
std::string server_name(const ::testing::TestParamInfo<const char*>& info);

// A test against one running server, named by the key prefix that is the test's parameter.
class LivePassTest : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }

  // A connection with `settings`, or a test failure and null.
  std::shared_ptr<Client> client_for(const Settings& settings);
  // A connection to `database` as "postgres", or a test failure and null.
  std::shared_ptr<Client> client_for(const ScratchDatabase& database);

  // Settings that reach `database` and write into `out`, as `adjust` leaves them.
  std::shared_ptr<Settings> pass_settings(const ScratchDatabase& database, const std::filesystem::path& out,
                                          const std::function<void(Settings&)>& adjust = {}) const;

  // Runs `pass` against `database` with the settings and findings `adjust` leaves, into `out`,
  // on a connection of its own; the run records whether the pass succeeded.
  PassRun run_into(Pass pass, const ScratchDatabase& database, const std::filesystem::path& out,
                   const Adjust& adjust = {});
  // The same into a new directory.
  PassRun try_run(Pass pass, const ScratchDatabase& database, const Adjust& adjust = {});
  // The same, and the pass must succeed.
  PassRun run(Pass pass, const ScratchDatabase& database, const Adjust& adjust = {});

  // Runs each of `passes` in turn on one connection to `database`, into a directory where a
  // plain file stands in the place of the schema directory "app".
  std::vector<PassRun> run_blocked(std::initializer_list<Pass> passes, const ScratchDatabase& database);
};

// Tokens and the text that takes their place.
using Substitutions = std::vector<std::pair<std::string, std::string>>;

// `text` with every occurrence of each token replaced by its value, one token after the other.
std::string substitute(std::string text, const Substitutions& values);

// `text` with every OWNER and READER replaced by the names of the roles.
std::string with_roles(std::string text, const ScratchRole& owner, const ScratchRole& reader);

// Runs each file as SQL in `database`; a test failure names every file the server refuses.
void exec_files(const ScratchDatabase& database, const std::map<std::string, std::string>& files);

}  // namespace kt::test
