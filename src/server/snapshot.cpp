/*
 * Opens, shares and ends a read-only transaction, and reads the server's version as a number. One
 * connection calls export_snapshot, which leaves its transaction open and returns an identifier;
 * other connections pass that to adopt_snapshot and then see the same data. PostgreSQL accepts an
 * identifier only while the exporting transaction lasts, so the exporter's commit_snapshot has to
 * wait until the others have adopted it.
 */
#include "server/snapshot.h"

#include <charconv>
#include <system_error>

#include "base/console.h"

namespace kt {

namespace {

constexpr char kBegin[] = "begin isolation level repeatable read read only";
constexpr char kBeginContext[] = "Failed to open the REPEATABLE READ snapshot for extraction";

}  // namespace

std::optional<std::string> version_floor_warning(int32_t version_num) {
  // The bound is kSupportedMajorFloor times 10000, less one, so the two must change together.
  // 150004 warns and is shown as 15; 160000 gives no warning.
  if (version_num > 159999) return std::nullopt;
  return fmt::format(
      "PostgreSQL {0} is below kelpie's supported floor of {1}; extraction will proceed, but a query reading "
      "a "
      "{1}+ catalog column (e.g. the ICU collation `rules`) may fail. Re-run against PostgreSQL {1} or newer "
      "if "
      "it does.",
      version_num / 10000, kSupportedMajorFloor);
}

Result<int32_t> read_server_version(Client& client) {
  constexpr char kContext[] = "reading server_version_num to check the supported PostgreSQL range";
  // The setting is read as text and its number read here: a cast in the query would go
  // through pg_cast, where a cast from text to integer of the database's own could stand.
  Result<Row> read = client.query_one("select\t\t\t\"pg_catalog\".\"current_setting\" ('server_version_num')");
  // The first statement of the session looks its function up in the catalogs.
  if (!read && read.error().code() == kLockNotAvailable)
    return std::unexpected(session_start_lock_error(read.error(), client.lock_wait_timeout()));
  Row row = KT_TRY_CTX(std::move(read), kContext);
  std::string text = KT_TRY_CTX(row.text(0), kContext);
  int32_t version = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
  // from_chars stops at the first character that cannot continue the number: "160002" is read to
  // its end, while "16beta" stops after 16 and is refused, as is a number too large for int32_t.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || version <= 0) {
    return fail_with(kContext, Error(fmt::format("the server reported server_version_num '{}'", text)));
  }
  return version;
}

Result<void> check_server_version(Client& client) {
  int32_t version = KT_TRY(read_server_version(client));
  if (auto warning = version_floor_warning(version)) print_err(fmt::format("warning: {}", *warning));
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

std::string adopt_snapshot_sql(std::string_view snapshot_id) {
  std::string quoted;
  for (char c : snapshot_id) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  // The order matters: PostgreSQL takes a snapshot identifier only inside a repeatable read or
  // serializable transaction that has not yet run a query.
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
