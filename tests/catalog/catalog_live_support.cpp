#include "catalog_live_support.h"

#include <exception>

#include "output/tree.h"
#include "test_support.h"

namespace kt::test {

namespace fs = std::filesystem;

PassRun run_pass(Pass pass, Client& client, const Settings& settings, const Discoveries& found) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  OutputTree tree(settings.output_dir, WriteMode::direct);
  Result<void> result = pass(client, settings, found, tree);
  PassRun run;
  run.progress = ::testing::internal::GetCapturedStdout();
  run.warnings = ::testing::internal::GetCapturedStderr();
  run.ok = result.has_value();
  if (!result) run.error = result.error().one_line();
  run.files = files_below(settings.output_dir);
  run.recorded = tree.written_files.paths.size();
  return run;
}

std::string server_name(const ::testing::TestParamInfo<const char*>& info) {
  return info.param;
}

std::shared_ptr<Client> LivePassTest::client_for(const Settings& settings) {
  auto client = connect(settings);
  if (!client) ADD_FAILURE() << client.error().one_line();
  return client ? *client : nullptr;
}

std::shared_ptr<Client> LivePassTest::client_for(const ScratchDatabase& database) {
  return client_for(*server_settings(server(), database.name()));
}

std::shared_ptr<Settings> LivePassTest::pass_settings(const ScratchDatabase& database, const fs::path& out,
                                                      const std::function<void(Settings&)>& adjust) const {
  std::shared_ptr<Settings> settings = server_settings(server(), database.name());
  settings->output_dir = out;
  if (adjust) adjust(*settings);
  return settings;
}

PassRun LivePassTest::run_into(Pass pass, const ScratchDatabase& database, const fs::path& out,
                               const Adjust& adjust) {
  Discoveries found;
  std::shared_ptr<Settings> settings =
      pass_settings(database, out, [&](Settings& adjusted) { adjust(adjusted, found); });
  std::shared_ptr<Client> client = client_for(*settings);
  if (!client) return {};
  return run_pass(pass, *client, *settings, found);
}

PassRun LivePassTest::try_run(Pass pass, const ScratchDatabase& database, const Adjust& adjust) {
  TempDir out;
  return run_into(pass, database, out.path(), adjust);
}

PassRun LivePassTest::run(Pass pass, const ScratchDatabase& database, const Adjust& adjust) {
  PassRun run = try_run(pass, database, adjust);
  EXPECT_TRUE(run.ok) << run.error;
  return run;
}

std::vector<PassRun> LivePassTest::run_blocked(std::initializer_list<Pass> passes,
                                               const ScratchDatabase& database) {
  TempDir dir;
  write_file(dir.path() / "app", "a file where the schema directory belongs");
  std::shared_ptr<Settings> settings = pass_settings(database, dir.path());
  std::shared_ptr<Client> client = client_for(*settings);
  std::vector<PassRun> runs;
  if (!client) return runs;
  for (Pass pass : passes) runs.push_back(run_pass(pass, *client, *settings));
  return runs;
}

std::string substitute(std::string text, const Substitutions& values) {
  for (const auto& [token, value] : values)
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  return text;
}

std::string with_roles(std::string text, const ScratchRole& owner, const ScratchRole& reader) {
  return substitute(std::move(text), {{"OWNER", owner.name()}, {"READER", reader.name()}});
}

void exec_files(const ScratchDatabase& database, const std::map<std::string, std::string>& files) {
  for (const auto& [path, text] : files) {
    try {
      database.exec(text);
    } catch (const std::exception& error) {
      ADD_FAILURE() << path << ": " << error.what();
    }
  }
}

}  // namespace kt::test
