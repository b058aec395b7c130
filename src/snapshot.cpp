/*
 * Opens a read-only REPEATABLE READ transaction on one connection and lets other connections see
 * the same database state. export_snapshot begins that transaction and returns an id, which
 * adopt_snapshot uses in a transaction of its own on another connection. PostgreSQL accepts the id
 * only while the exporting transaction is open, so every adoption must come before commit_snapshot
 * on the exporter.
 */
#include "snapshot.h"

#include <cstdio>

namespace kt {

namespace {

constexpr char kBegin[] = "begin isolation level repeatable read read only";
constexpr char kBeginContext[] = "Failed to open the REPEATABLE READ snapshot for extraction";

}  // namespace

// The minor version sits below the ten-thousands, so 150004 / 10000 names major 15; 160000 and
// above give no warning.
std::optional<std::string> version_floor_warning(int32_t version_num) {
  if (version_num > 159999) return std::nullopt;
  return fmt::format(
      "PostgreSQL {0} is below kelpie's supported floor of {1}; extraction will proceed, but a query reading "
      "a "
      "{1}+ catalog column (e.g. the ICU collation `rules`) may fail. Re-run against PostgreSQL {1} or newer "
      "if "
      "it does.",
      version_num / 10000, kSupportedMajorFloor);
}

Result<void> check_server_version(Client& client) {
  Row row = KT_TRY_CTX(client.query_one("select current_setting('server_version_num')::int4"),
                       "reading server_version_num to check the supported PostgreSQL range");
  int32_t version =
      KT_TRY_CTX(row.int4(0), "reading server_version_num to check the supported PostgreSQL range");
  // An old server costs only a line on stderr; the check fails only when the version can't be
  // read.
  if (auto warning = version_floor_warning(version)) {
    std::fputs(fmt::format("warning: {}\n", *warning).c_str(), stderr);
  }
  return {};
}

Result<void> begin_snapshot(Client& client) {
  return context(client.batch_execute(kBegin), kBeginContext);
}

Result<std::string> export_snapshot(Client& client) {
  KT_TRY(begin_snapshot(client));
  constexpr char kExportContext[] = "Failed to export the extraction snapshot for the worker pool";
  Row row = KT_TRY_CTX(client.query_one("select pg_catalog.pg_export_snapshot()"), kExportContext);
  return KT_TRY_CTX(row.text(0), kExportContext);
}

// PostgreSQL wants the snapshot set before the transaction's first query, so begin and set go out
// as one batch.
std::string adopt_snapshot_sql(std::string_view snapshot_id) {
  std::string quoted;
  for (char c : snapshot_id) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return fmt::format("{};\nset transaction snapshot '{}'", kBegin, quoted);
}

Result<void> adopt_snapshot(Client& client, std::string_view snapshot_id) {
  return context(client.batch_execute(adopt_snapshot_sql(snapshot_id)),
                 "Failed to adopt the shared extraction snapshot on a pool connection");
}

Result<void> commit_snapshot(Client& client) {
  return context(client.batch_execute("commit"), "Failed to commit the extraction snapshot");
}

}  // namespace kt
