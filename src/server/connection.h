// Database connections: the transport plan of the SSL mode, connecting, and a client that
// runs statements and hands back rows with typed column access.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "config/settings.h"

struct pg_conn;
struct pg_result;

namespace kt {

// ---------------------------------------------------------------------------------------
// Rows and typed column access

// A column of a row: its 0-based position or its output name. It is made for the call it is
// passed to: a name is viewed, not copied, so the text must outlive the call (a literal or a
// string of the caller always does).
class ColumnRef {
 public:
  ColumnRef(int position) : ref_(position) {}                           // NOLINT: implicit by design
  ColumnRef(std::string_view name) : ref_(name) {}                      // NOLINT
  ColumnRef(const char* name) : ref_(std::string_view(name)) {}         // NOLINT
  ColumnRef(const std::string& name) : ref_(std::string_view(name)) {}  // NOLINT

  // The position or the name, as error messages show it.
  std::string display() const;
  const std::variant<int, std::string_view>& value() const { return ref_; }

 private:
  std::variant<int, std::string_view> ref_;
};

// The result of one statement as its rows share it: the libpq result and its columns' names,
// read once so that looking a column up by name does not ask libpq for every name again.
struct RowSet;

// One result row. It shares the result it comes from, so rows may outlive the query call
// and each other. Every read checks the column's type:
//   text       accepts text, varchar, char(n), name and "char"
//   int4       accepts int4 and int2
//   int8       accepts int8, int4 and int2
//   boolean    accepts boolean
//   text_list  accepts one-dimensional arrays of the text types above
// A NULL read as a plain value, a column of another type, or a position or name that the
// row does not have fails with "error retrieving column {}: {}" (position or name, reason).
// The optional reads give nullopt for NULL.
class Row {
 public:
  Row(std::shared_ptr<const RowSet> set, int row);

  // Number of columns.
  int size() const;
  // Output name of the column at `position`.
  std::string column_name(int position) const;

  Result<std::string> text(const ColumnRef& column) const;
  Result<std::optional<std::string>> opt_text(const ColumnRef& column) const;
  Result<int32_t> int4(const ColumnRef& column) const;
  Result<std::optional<int32_t>> opt_int4(const ColumnRef& column) const;
  Result<int64_t> int8(const ColumnRef& column) const;
  Result<std::optional<int64_t>> opt_int8(const ColumnRef& column) const;
  Result<bool> boolean(const ColumnRef& column) const;
  Result<std::optional<bool>> opt_boolean(const ColumnRef& column) const;
  // A text[] (name[], varchar[], ...) value. A NULL element is an error: no caller has a
  // place for one.
  Result<std::vector<std::string>> text_list(const ColumnRef& column) const;
  Result<std::optional<std::vector<std::string>>> opt_text_list(const ColumnRef& column) const;
  // A list whose elements may be NULL (nullopt).
  Result<std::vector<std::optional<std::string>>> nullable_text_list(const ColumnRef& column) const;
  Result<std::optional<std::vector<std::optional<std::string>>>> opt_nullable_text_list(
      const ColumnRef& column) const;

 private:
  // The column's raw text (nullopt for NULL), once the column exists and its type is one
  // of `accepted`.
  Result<std::optional<std::string_view>> raw(const ColumnRef& column,
                                              std::initializer_list<unsigned> accepted,
                                              std::string_view wanted) const;

  std::shared_ptr<const RowSet> set_;
  int row_;
};

// Reads an array value in the server's text output form ("{a,\"b c\",NULL}", optionally
// preceded by dimension bounds "[0:1]="). NULL elements come back as nullopt. Only
// one-dimensional arrays (and the empty array) are accepted.
Result<std::vector<std::optional<std::string>>> parse_text_array(std::string_view literal);

// ---------------------------------------------------------------------------------------
// The client

class WorkShare;

// One open connection. Its statements may come from several threads: they reach the server one
// at a time, each with its result, while the threads do their other work meanwhile; a pool
// gives each worker its own client. Dropping the last reference closes the connection.
//
// A failed statement's error carries the server's SQLSTATE as its code; when the connection
// was lost, the code is kConnectionLost and the message libpq's account of it. Nothing is
// printed here: the error reaches the user once, through the run's report.
class Client {
 public:
  // Takes ownership of an open libpq connection, whose lock waits are bounded by
  // `lock_wait_timeout` (none: without bound).
  explicit Client(pg_conn* conn, std::optional<std::chrono::seconds> lock_wait_timeout = std::nullopt);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs one statement without parameters (extended protocol, text results); all its rows.
  Result<std::vector<Row>> query(std::string_view sql);
  // Runs one statement with one parameter, sent as int4; the SQL uses it as $1::int4::oid.
  Result<std::vector<Row>> query(std::string_view sql, int32_t oid);
  // Runs one statement with one parameter, an oid[] of `oids` (int4 keys as the catalog
  // queries cast them, each sent as the oid it stands for); the SQL uses it as $1::oid[].
  Result<std::vector<Row>> query(std::string_view sql, std::span<const int32_t> oids);
  // As query, failing unless exactly one row comes back.
  Result<Row> query_one(std::string_view sql);
  Result<Row> query_one(std::string_view sql, int32_t oid);
  // Runs one or more statements with the simple protocol, discarding their rows.
  Result<void> batch_execute(std::string_view sql);
  // Runs one or more statements with the simple protocol; the rows of the last one.
  Result<std::vector<Row>> simple_query(std::string_view sql);

  // True when the connection runs over TLS.
  bool uses_tls() const;
  // True inside an open transaction block that has not failed.
  bool in_transaction() const;
  // The server's version number (server_version_num as reported at connection start).
  int server_version() const;
  // The bound on the connection's lock waits; none: without bound.
  const std::optional<std::chrono::seconds>& lock_wait_timeout() const { return lock_wait_timeout_; }

  // The run's share of batches (server/batches.h) while the connection serves a run's passes,
  // else none: `run_batches` on this client hands its batches to it. Set and read by the
  // thread that runs the passes on the connection (`ClientWorkShare`).
  WorkShare* work_share() const { return work_share_; }

 private:
  friend class ClientWorkShare;

  // The parameter of a statement: its type oid and its text.
  struct Parameter {
    unsigned type;
    std::string text;
  };
  Result<std::vector<Row>> run(std::string_view sql, const Parameter* parameter);
  Result<std::vector<Row>> rows_of(pg_result* result);
  Result<std::shared_ptr<const pg_result>> check(pg_result* result);
  // The error of a failed statement, with its SQLSTATE (or kConnectionLost) as code.
  Error statement_error(std::string message, const char* sqlstate);

  pg_conn* conn_;
  std::optional<std::chrono::seconds> lock_wait_timeout_;
  // Held while a statement runs: one at a time on the connection.
  std::mutex mutex_;
  WorkShare* work_share_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Connecting

// The PostgreSQL client's SSL mode of one attempt.
enum class SslMode : uint8_t { disable, prefer, require };

// One step of the transport plan.
struct TransportAttempt {
  bool use_tls = false;
  SslMode ssl_mode = SslMode::disable;

  friend bool operator==(const TransportAttempt&, const TransportAttempt&) = default;
};

// The attempts the SSL mode asks for, in order. The text is compared whole and
// case-sensitively; any text not listed ("prefer" included) gives one TLS attempt in prefer
// mode.
//   "disable"                              plain (disable)
//   "allow"                                plain (disable), then TLS (require)
//   "require", "verify-ca", "verify-full"  TLS (require)
std::vector<TransportAttempt> transport_plan(std::string_view sslmode);

// The connection parameters common to every attempt, as libpq keyword/value pairs: host,
// port, database, user, password (when present), the session's startup options, and fixed
// values that keep libpq from reading files or variables of its own. The SSL parameters are
// added per attempt.
std::vector<std::pair<std::string, std::string>> build_pg_config(const Settings& settings);

// The time zone of every session: timestamps with time zone print in it.
inline constexpr char kSessionTimeZone[] = "UTC";

// The startup options of every session ("-c name=value ..."): the server applies them before
// the session's first statement, over anything a role or database sets. They fix how values
// print (DateStyle ISO, IntervalStyle postgres, extra_float_digits 3, bytea_output hex,
// standard_conforming_strings on, quote_all_identifiers off, TimeZone UTC), empty the
// search_path, switch off statement_timeout and idle_in_transaction_session_timeout, bound lock
// waits by the settings' lock wait timeout (from the session's start on), and give the catalog
// queries memory and no parallel workers.
std::string session_options(const Settings& settings);

// What a statement cancelled by the lock wait timeout waited for: "waited more than {N}s {what};
// run again once it is released, or raise --lock-wait-timeout" ("gave up waiting" without a
// bound).
std::string lock_wait_message(const std::optional<std::chrono::seconds>& timeout,
                              std::string_view what = "for a lock that another session held");

// "couldn't reach {host}:{port} within {N}s — check the host/port (or socket directory) and
// that the server is accepting connections".
Error connect_timeout_error(std::string_view host, uint16_t port, std::chrono::seconds timeout);

// "couldn't start a session at {host}:{port} within {N}s: the server took the connection but did
// not answer — …": the connect timeout once the server has the startup message, where a session
// waiting for a lock on a system catalog as it starts is the likely cause.
Error session_start_timeout_error(std::string_view host, uint16_t port, std::chrono::seconds timeout);

// A statement of a session's start cancelled by the lock wait timeout (`cancelled`: the server's
// error, last in its chain), told as such a wait is wherever the session starts: "Failed to
// connect to database", then lock_wait_message for a lock on a system catalog, then the server's
// error. What a session runs as it starts (its settings, the version read) reads only system
// catalogs, so a lock on one is what it waited for.
Error session_start_lock_error(const Error& cancelled, const std::optional<std::chrono::seconds>& timeout);

// Opens a connection through the transport plan of the settings' SSL mode, with the session
// settings of session_options; on a server that has transaction_timeout (17 and later) it
// switches that off too. Once the server has accepted the login, the session's start (which may
// wait for a lock on a system catalog) is bounded by the lock wait timeout rather than the
// connect timeout. A statement cancelled by the lock wait timeout fails with lock_wait_message
// over the server's error. Errors: the TLS setup's own (before any network activity), "Failed to
// connect to database" (with the client's reason as cause), the connect timeout's, or "Failed to
// switch off transaction_timeout for extraction".
Result<std::shared_ptr<Client>> connect(const Settings& settings);

}  // namespace kt
