// What pg_dump writes in its other formats, and dumps compressed by the usual tools, are
// recognised by the dump road: the run fails at once, without writing, and says which command
// makes the plain-text dump it reads; that command then gives the tree of the plain dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cluster.h"
#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// A shell command line word.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The machine's pg_dump and pg_restore 15 write every archive format; the WebAssembly pg_dump
// of the shared servers writes plain text only.
TEST(DumpArchives, ArchivesAndCompressedDumpsGetTheCommandThatReadsThem) {
  const std::optional<fs::path> pg_dump = client_program(15, "pg_dump");
  const std::optional<fs::path> pg_restore = client_program(15, "pg_restore");
  if (!pg_dump || !pg_restore) GTEST_SKIP() << "no pg_dump and pg_restore 15 below /usr/lib/postgresql";
  TempDir dir;
  // The server runs as another user when the tests run as root.
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  Cluster cluster(15, dir.path() / "pg15");
  ASSERT_EQ(cluster.start().status, 0) << cluster.start().out << cluster.start().err;
  const ServerInfo server = cluster.server();
  exec_sql(server, "postgres", "create database archives");
  exec_sql(server, "archives",
           "create schema sales; create table sales.orders (id int primary key, note text);"
           "create view sales.notes as select note from sales.orders;"
           "comment on table sales.orders is 'één';");

  auto dump = [&](const fs::path& file, const std::vector<std::string>& options) {
    std::vector<std::string> schema_only = {"-s"};
    schema_only.insert(schema_only.end(), options.begin(), options.end());
    ProcessResult run = run_client_pg_dump(*pg_dump, server, "archives", file, schema_only);
    ASSERT_EQ(run.status, 0) << run.err;
  };
  const fs::path plain = dir.path() / "plain.sql";
  dump(plain, {});
  ProcessResult from_plain =
      run_tool({"--from-dump", plain.string(), "--no-globals", (dir.path() / "plain").string()});
  ASSERT_EQ(from_plain.status, 0) << from_plain.err;
  const Tree expected = read_tree(dir.path() / "plain");

  struct Case {
    std::string name;
    std::string make;    // shell command that writes FILE (pg_dump's formats, or a compressor)
    std::string advice;  // the start of the cause, then the command with FILE in place
    std::string convert;
  };
  const std::string restore = quoted(pg_restore->string()) + " -f - FILE";
  const Case cases[] = {
      {"custom.dump", "-Fc", "this is a custom-format archive of pg_dump", restore},
      {"tar.tar", "-Ft", "this is a tar-format archive of pg_dump", restore},
      {"directory", "-Fd", "this is a directory-format archive of pg_dump", restore},
      {"plain.sql.gz", "gzip -c PLAIN > FILE", "this is compressed with gzip", "gzip -dc FILE"},
      {"plain.sql.zst", "zstd -q -c PLAIN > FILE", "this is compressed with zstd", "zstd -dc FILE"},
      {"plain.sql.lz4", "lz4 -q -c PLAIN > FILE", "this is compressed with lz4", "lz4 -dc FILE"},
      {"plain.sql.xz", "xz -c PLAIN > FILE", "this is compressed with xz", "xz -dc FILE"},
      {"plain.sql.bz2", "bzip2 -c PLAIN > FILE", "this is compressed with bzip2", "bzip2 -dc FILE"},
  };
  auto fill = [](std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / c.name;
    if (c.make.starts_with("-F")) {
      dump(file, {c.make});
    } else {
      const std::string program = c.make.substr(0, c.make.find(' '));
      if (run_process({"sh", "-c", "command -v " + program}).status != 0) continue;  // not on this machine
      ProcessResult made = run_process(
          {"sh", "-c", fill(fill(c.make, "PLAIN", quoted(plain.string())), "FILE", quoted(file.string()))});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    const fs::path out = dir.path() / ("tree-" + c.name);
    ProcessResult refused = run_tool({"--from-dump", file.string(), "--no-globals", out.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("Error: reading the dump file: " + file.string() +
                                        "\n\nCaused by:\n    " + c.advice + ", not a plain-text dump"))
        << refused.err;
    EXPECT_EQ(refused.err.find("UTF-8"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(out));

    // The command the message gives makes the plain dump's tree.
    const std::string convert = fill(c.convert, "FILE", quoted(file.string()));
    ProcessResult converted = run_process(
        {"sh", "-c",
         convert + " | " + quoted(KT_BINARY) + " --from-dump - --no-globals " + quoted(out.string())});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(tree_difference(expected, read_tree(out)), std::nullopt);
  }
}

}  // namespace
}  // namespace kt::test
