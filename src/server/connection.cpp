#include "server/connection.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "base/threads.h"
#include "server/libpq_loader.h"
#include "server/tls.h"

namespace kt {

namespace {

// Type oids of the built-in types the typed reads accept.
constexpr unsigned kBool = 16, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kChar = 18,
                   kBpchar = 1042, kVarchar = 1043;
constexpr unsigned kOidArray = 1028;
constexpr unsigned kCharArray = 1002, kNameArray = 1003, kTextArray = 1009, kBpcharArray = 1014,
                   kVarcharArray = 1015;

std::string type_display(unsigned oid) {
  switch (oid) {
    case kBool:
      return "boolean";
    case kName:
      return "name";
    case kInt8:
      return "int8";
    case kInt2:
      return "int2";
    case kInt4:
      return "int4";
    case kText:
      return "text";
    case kChar:
      return "\"char\"";
    case kBpchar:
      return "bpchar";
    case kVarchar:
      return "varchar";
    case 26:
      return "oid";
    case 700:
      return "float4";
    case 701:
      return "float8";
    case 1700:
      return "numeric";
    case 2205:
      return "regclass";
    case 2206:
      return "regtype";
    case 1034:
      return "aclitem[]";
    case 1007:
      return "int4[]";
    case 1005:
      return "int2[]";
    case 1028:
      return "oid[]";
    case 22:
      return "int2vector";
    case 30:
      return "oidvector";
    case kCharArray:
      return "\"char\"[]";
    case kNameArray:
      return "name[]";
    case kTextArray:
      return "text[]";
    case kBpcharArray:
      return "bpchar[]";
    case kVarcharArray:
      return "varchar[]";
    default:
      return fmt::format("the type with oid {}", oid);
  }
}

Error column_error(const ColumnRef& column, std::string reason) {
  return Error(fmt::format("error retrieving column {}: {}", column.display(), reason));
}

std::string trim_message(const char* message) {
  return message ? std::string(trim_ascii(message)) : std::string();
}

// libpq consults these variables on its own; settings resolution has already read what the
// program uses, so they are removed before libpq looks. The list is gathered once; before
// every connection the variables that are set again are removed (only reads when none is,
// so connecting stays safe beside threads that read the environment).
void scrub_libpq_environment() {
  static std::once_flag once;
  static std::vector<std::string> names;
  static std::mutex mutex;
  std::call_once(once, [] {
    // Removed before asking libpq for its defaults, which may read a service file.
    names = {"PGSERVICE", "PGSERVICEFILE", "PGSYSCONFDIR", "PGDATESTYLE", "PGTZ", "PGGEQO", "PGLOCALEDIR"};
    for (const std::string& name : names) unsetenv(name.c_str());
    if (PQconninfoOption* options = pq::api().conndefaults()) {
      for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (option->envvar) names.emplace_back(option->envvar);
      }
      pq::api().conninfoFree(options);
    }
  });
  std::lock_guard lock(mutex);
  for (const std::string& name : names) {
    if (std::getenv(name.c_str())) unsetenv(name.c_str());
  }
}

void ignore_notice(void*, const char*) {}

struct ConnFinish {
  void operator()(PGconn* conn) const { pq::api().finish(conn); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnFinish>;

using Clock = std::chrono::steady_clock;

bool is_socket_host(std::string_view host) {
  return !host.empty() && (host[0] == '/' || host[0] == '@');
}

// How one libpq connection ended.
struct Outcome {
  enum Kind { connected, failed, timed_out } kind = failed;
  ConnPtr conn;                // when connected, and when failed after libpq got that far
  std::string reason;          // when failed
  bool logged_in = false;      // the server had accepted the login
  // When timed out: the server had taken the connection and its startup message, and had not
  // answered it (or not in full).
  bool awaiting_session = false;
};

// The deadline of a session's start once the server has accepted the login: what is left of it
// may wait for a lock on a system catalog, which the server itself bounds by the lock wait
// timeout (and then reports), so the client waits that long and a little more; without a lock
// wait timeout, without bound.
std::optional<Clock::time_point> session_start_deadline(std::optional<Clock::time_point> deadline,
                                                        const std::optional<std::chrono::seconds>& lock_wait) {
  constexpr std::chrono::seconds kGrace{5};
  if (!deadline) return deadline;
  if (!lock_wait) return std::nullopt;
  const Clock::time_point now = Clock::now();
  if (*lock_wait + kGrace >= std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now))
    return std::nullopt;
  return std::max(*deadline, now + *lock_wait + kGrace);
}

// Runs one libpq connection to completion, within the deadline when there is one.
Outcome run_libpq(const std::vector<std::pair<std::string, std::string>>& params,
                  std::optional<Clock::time_point> deadline,
                  const std::optional<std::chrono::seconds>& lock_wait) {
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : params) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);

  Outcome outcome;
  outcome.conn.reset(pq::api().connectStartParams(keywords.data(), values.data(), 0));
  if (!outcome.conn) {
    outcome.reason = "out of memory";
    return outcome;
  }
  PGconn* conn = outcome.conn.get();
  pq::api().setNoticeProcessor(conn, ignore_notice, nullptr);
  PostgresPollingStatusType status =
      pq::api().status(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  for (;;) {
    if (status == PGRES_POLLING_OK) {
      outcome.kind = Outcome::connected;
      return outcome;
    }
    if (status == PGRES_POLLING_FAILED) break;
    int sock = pq::api().socket(conn);
    if (sock < 0) break;
    pollfd fd{sock, static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        outcome.kind = Outcome::timed_out;
        const ConnStatusType at = pq::api().status(conn);
        outcome.awaiting_session = at == CONNECTION_AWAITING_RESPONSE || at == CONNECTION_AUTH_OK;
        return outcome;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
    }
    int ready = ::poll(&fd, 1, wait_ms);
    if (ready < 0 && errno != EINTR) {
      outcome.reason = fmt::format("waiting for the server: {}", std::strerror(errno));
      return outcome;
    }
    if (ready <= 0) continue;  // timeout (checked above on the next round) or a signal
    status = pq::api().connectPoll(conn);
    if (!outcome.logged_in && pq::api().status(conn) == CONNECTION_AUTH_OK) {
      outcome.logged_in = true;
      deadline = session_start_deadline(deadline, lock_wait);
    }
  }
  outcome.reason = trim_message(pq::api().errorMessage(conn));
  if (outcome.reason.empty()) outcome.reason = "the connection failed";
  return outcome;
}

// Resolves a host name within the deadline. libpq resolves names itself, but synchronously,
// before the connection is under the deadline's watch; so the name is resolved here, on a
// thread of its own that may outlive a deadline that expires first, and libpq is handed the
// addresses. Empty when the name cannot be resolved (libpq then resolves it again and reports
// why), `timed_out` when the deadline came first.
struct Resolution {
  bool timed_out = false;
  std::vector<std::string> addresses;  // numeric, in the resolver's order
};

Resolution resolve_within(const std::string& host, const std::string& port, Clock::time_point deadline) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    std::vector<std::string> addresses;
  };
  auto shared = std::make_shared<Shared>();
  Thread([shared, host, port] {
    // Out of memory, no address is found: libpq then looks the name up itself.
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
      try {
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
          char text[NI_MAXHOST];
          if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
              std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.emplace_back(text);
          }
        }
      } catch (...) {
        addresses.clear();
      }
      ::freeaddrinfo(found);
    }
    std::lock_guard lock(shared->mutex);
    shared->addresses = std::move(addresses);
    shared->done = true;
    shared->done_signal.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->done_signal.wait_until(lock, deadline, [&] { return shared->done; })) return {true, {}};
  return {false, std::move(shared->addresses)};
}

// True for a host that names a machine to look up: not a socket directory, not an address, not
// a list of hosts.
bool needs_lookup(const std::string& host) {
  if (host.empty() || is_socket_host(host) || host.find(',') != std::string::npos) return false;
  in6_addr address6;
  in_addr address4;
  return ::inet_pton(AF_INET, host.c_str(), &address4) != 1 &&
         ::inet_pton(AF_INET6, host.c_str(), &address6) != 1;
}

// The message libpq gives when the server answers a TLS request with "no".
constexpr std::string_view kTlsDeclined = "server does not support SSL, but SSL was required";

}  // namespace

// ---------------------------------------------------------------------------------------
// ColumnRef and Row

std::string ColumnRef::display() const {
  if (const int* position = std::get_if<int>(&ref_)) return std::to_string(*position);
  return std::string(std::get<std::string_view>(ref_));
}

struct RowSet {
  std::shared_ptr<const pg_result> result;
  std::vector<std::string_view> names;  // by position; the texts live in the result
};

Row::Row(std::shared_ptr<const RowSet> set, int row) : set_(std::move(set)), row_(row) {}

int Row::size() const {
  return static_cast<int>(set_->names.size());
}

std::string Row::column_name(int position) const {
  if (position < 0 || position >= size()) return "";
  return std::string(set_->names[static_cast<size_t>(position)]);
}

Result<std::optional<std::string_view>> Row::raw(const ColumnRef& column,
                                                 std::initializer_list<unsigned> accepted,
                                                 std::string_view wanted) const {
  const PGresult* result = set_->result.get();
  int position = -1;
  if (const int* index = std::get_if<int>(&column.value())) {
    if (*index < 0 || *index >= size()) {
      return std::unexpected(
          column_error(column, fmt::format("the row has no column at this position (it has {})", size())));
    }
    position = *index;
  } else {
    const std::string_view name = std::get<std::string_view>(column.value());
    const auto found = std::find(set_->names.begin(), set_->names.end(), name);
    if (found == set_->names.end())
      return std::unexpected(column_error(column, "the row has no column of this name"));
    position = static_cast<int>(found - set_->names.begin());
  }
  unsigned type = pq::api().ftype(result, position);
  bool ok = false;
  for (unsigned candidate : accepted) ok = ok || candidate == type;
  if (!ok) {
    return std::unexpected(column_error(
        column, fmt::format("a value of type {} cannot be read as {}", type_display(type), wanted)));
  }
  if (pq::api().getisnull(result, row_, position)) return std::optional<std::string_view>();
  return std::string_view(pq::api().getvalue(result, row_, position),
                          static_cast<size_t>(pq::api().getlength(result, row_, position)));
}

namespace {

constexpr std::initializer_list<unsigned> kTextTypes = {kText, kVarchar, kBpchar, kName, kChar};
constexpr std::initializer_list<unsigned> kInt4Types = {kInt4, kInt2};
constexpr std::initializer_list<unsigned> kInt8Types = {kInt8, kInt4, kInt2};
constexpr std::initializer_list<unsigned> kBoolTypes = {kBool};
constexpr std::initializer_list<unsigned> kTextListTypes = {kTextArray, kVarcharArray, kBpcharArray,
                                                            kNameArray, kCharArray};

template <class T>
Result<T> parse_integer(const ColumnRef& column, std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(column_error(column, fmt::format("'{}' is not a valid integer here", text)));
  }
  return value;
}

Result<bool> parse_bool(const ColumnRef& column, std::string_view text) {
  if (text == "t") return true;
  if (text == "f") return false;
  return std::unexpected(column_error(column, fmt::format("'{}' is not a boolean", text)));
}

Result<std::vector<std::string>> parse_list(const ColumnRef& column, std::string_view text) {
  auto elements = parse_text_array(text);
  if (!elements) return std::unexpected(column_error(column, elements.error().one_line()));
  std::vector<std::string> list;
  list.reserve(elements->size());
  for (auto& element : *elements) {
    if (!element) return std::unexpected(column_error(column, "the array holds a NULL element"));
    list.push_back(std::move(*element));
  }
  return list;
}

Result<std::vector<std::optional<std::string>>> parse_nullable_list(const ColumnRef& column,
                                                                   std::string_view text) {
  auto elements = parse_text_array(text);
  if (!elements) return std::unexpected(column_error(column, elements.error().one_line()));
  return std::move(*elements);
}

}  // namespace

// Plain reads fail on NULL; optional reads map NULL to nullopt.
#define KT_ROW_READERS(NAME, TYPE, TYPES, WANTED, CONVERT)                        \
  Result<TYPE> Row::NAME(const ColumnRef& column) const {                         \
    std::optional<std::string_view> text = KT_TRY(raw(column, TYPES, WANTED));    \
    if (!text) return std::unexpected(column_error(column, "the value is NULL")); \
    return CONVERT(column, *text);                                                \
  }                                                                               \
  Result<std::optional<TYPE>> Row::opt_##NAME(const ColumnRef& column) const {    \
    std::optional<std::string_view> text = KT_TRY(raw(column, TYPES, WANTED));    \
    if (!text) return std::optional<TYPE>();                                      \
    return std::optional<TYPE>(KT_TRY(CONVERT(column, *text)));                   \
  }

namespace {
Result<std::string> as_text(const ColumnRef&, std::string_view text) {
  return std::string(text);
}
}  // namespace

KT_ROW_READERS(text, std::string, kTextTypes, "text", as_text)
KT_ROW_READERS(int4, int32_t, kInt4Types, "int4", parse_integer<int32_t>)
KT_ROW_READERS(int8, int64_t, kInt8Types, "int8", parse_integer<int64_t>)
KT_ROW_READERS(boolean, bool, kBoolTypes, "boolean", parse_bool)
KT_ROW_READERS(text_list, std::vector<std::string>, kTextListTypes, "a list of text", parse_list)
KT_ROW_READERS(nullable_text_list, std::vector<std::optional<std::string>>, kTextListTypes, "a list of text",
               parse_nullable_list)

#undef KT_ROW_READERS

Result<std::vector<std::optional<std::string>>> parse_text_array(std::string_view literal) {
  std::string_view s = literal;
  auto malformed = [&](std::string_view why) {
    return fail(fmt::format("malformed array literal '{}': {}", literal, why));
  };
  // Optional dimension decoration, e.g. "[0:2]=".
  if (!s.empty() && s[0] == '[') {
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return malformed("dimensions without '='");
    if (s.substr(0, eq).find("][") != std::string_view::npos) return malformed("more than one dimension");
    s.remove_prefix(eq + 1);
  }
  if (s.size() < 2 || s.front() != '{' || s.back() != '}') return malformed("not enclosed in braces");
  s = s.substr(1, s.size() - 2);

  std::vector<std::optional<std::string>> elements;
  if (trim_ascii(s).empty()) return elements;
  size_t i = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  for (;;) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) return malformed("missing element");
    if (s[i] == '{') return malformed("more than one dimension");
    std::string value;
    bool quoted = false;
    bool escaped = false;
    if (s[i] == '"') {
      quoted = true;
      ++i;
      for (;;) {
        if (i >= s.size()) return malformed("unterminated quoted element");
        char c = s[i++];
        if (c == '"') break;
        if (c == '\\') {
          if (i >= s.size()) return malformed("dangling backslash");
          c = s[i++];
        }
        value += c;
      }
      while (i < s.size() && is_space(s[i])) ++i;
    } else {
      // Unquoted: up to the next delimiter; backslash escapes one character; trailing
      // blanks that were not escaped are dropped.
      size_t keep = 0;
      while (i < s.size() && s[i] != ',') {
        char c = s[i++];
        if (c == '"' || c == '{' || c == '}') return malformed("unexpected character in element");
        if (c == '\\') {
          if (i >= s.size()) return malformed("dangling backslash");
          value += s[i++];
          keep = value.size();
          escaped = true;
          continue;
        }
        value += c;
        if (!is_space(c)) keep = value.size();
      }
      value.resize(keep);
      if (value.empty()) return malformed("missing element");
    }
    if (!quoted && !escaped && value.size() == 4 && (value[0] | 0x20) == 'n' && (value[1] | 0x20) == 'u' &&
        (value[2] | 0x20) == 'l' && (value[3] | 0x20) == 'l') {
      elements.emplace_back(std::nullopt);
    } else {
      elements.emplace_back(std::move(value));
    }
    if (i >= s.size()) break;
    if (s[i] != ',') return malformed("expected ',' between elements");
    ++i;
  }
  return elements;
}

// ---------------------------------------------------------------------------------------
// Client

Client::Client(pg_conn* conn, std::optional<std::chrono::seconds> lock_wait_timeout)
    : conn_(conn), lock_wait_timeout_(lock_wait_timeout) {}

Client::~Client() {
  pq::api().finish(conn_);
}

bool Client::uses_tls() const {
  return pq::api().sslInUse(conn_) == 1;
}

bool Client::in_transaction() const {
  return pq::api().transactionStatus(conn_) == PQTRANS_INTRANS;
}

int Client::server_version() const {
  return pq::api().serverVersion(conn_);
}

Error Client::statement_error(std::string message, const char* sqlstate) {
  Error error(std::move(message));
  if (pq::api().status(conn_) == CONNECTION_BAD) {
    error.set_code(kConnectionLost);
  } else if (sqlstate != nullptr) {
    error.set_code(sqlstate);
  }
  return error;
}

Result<std::shared_ptr<const pg_result>> Client::check(pg_result* raw_result) {
  std::shared_ptr<const pg_result> result(
      raw_result, [](const pg_result* r) { pq::api().clear(const_cast<pg_result*>(r)); });
  if (!raw_result) {
    std::string message = trim_message(pq::api().errorMessage(conn_));
    return std::unexpected(
        statement_error(message.empty() ? "the statement could not be sent" : message, nullptr));
  }
  ExecStatusType status = pq::api().resultStatus(raw_result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return result;
  std::string message;
  const char* severity = pq::api().resultErrorField(raw_result, PG_DIAG_SEVERITY);
  const char* primary = pq::api().resultErrorField(raw_result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary) {
    message = fmt::format("{}: {}", severity ? severity : "ERROR", primary);
    if (const char* detail = pq::api().resultErrorField(raw_result, PG_DIAG_MESSAGE_DETAIL)) {
      message += fmt::format("\nDETAIL: {}", detail);
    }
    if (const char* hint = pq::api().resultErrorField(raw_result, PG_DIAG_MESSAGE_HINT)) {
      message += fmt::format("\nHINT: {}", hint);
    }
  } else {
    message = trim_message(pq::api().resultErrorMessage(raw_result));
    if (message.empty()) message = trim_message(pq::api().errorMessage(conn_));
    if (message.empty()) message = fmt::format("unexpected result status {}", pq::api().resStatus(status));
  }
  Error error = statement_error(std::move(message), pq::api().resultErrorField(raw_result, PG_DIAG_SQLSTATE));
  if (error.code() == kLockNotAvailable) error.add_context(lock_wait_message(lock_wait_timeout_));
  return std::unexpected(std::move(error));
}

Result<std::vector<Row>> Client::rows_of(pg_result* raw_result) {
  auto set = std::make_shared<RowSet>();
  set->result = KT_TRY(check(raw_result));
  const pg_result* result = set->result.get();
  const int columns = pq::api().nfields(result);
  set->names.reserve(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    const char* name = pq::api().fname(result, i);
    set->names.emplace_back(name ? name : "");
  }
  std::vector<Row> rows;
  int count = pq::api().ntuples(result);
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) rows.emplace_back(set, i);
  return rows;
}

Result<std::vector<Row>> Client::run(std::string_view sql, const Parameter* parameter) {
  std::string text(sql);
  const char* values[1] = {parameter ? parameter->text.c_str() : nullptr};
  const Oid types[1] = {parameter ? parameter->type : 0};
  std::lock_guard lock(mutex_);
  return rows_of(pq::api().execParams(conn_, text.c_str(), parameter ? 1 : 0, parameter ? types : nullptr,
                                      parameter ? values : nullptr, nullptr, nullptr, 0));
}

Result<std::vector<Row>> Client::query(std::string_view sql) {
  return run(sql, nullptr);
}

Result<std::vector<Row>> Client::query(std::string_view sql, int32_t oid) {
  const Parameter parameter{kInt4, std::to_string(oid)};
  return run(sql, &parameter);
}

Result<std::vector<Row>> Client::query(std::string_view sql, std::span<const int32_t> oids) {
  Parameter parameter{kOidArray, "{"};
  for (size_t i = 0; i < oids.size(); ++i) {
    if (i > 0) parameter.text += ',';
    parameter.text += std::to_string(static_cast<uint32_t>(oids[i]));
  }
  parameter.text += '}';
  return run(sql, &parameter);
}

namespace {
Result<Row> exactly_one(std::vector<Row> rows) {
  if (rows.size() != 1) {
    return failf("the query returned {} rows where exactly one was expected", rows.size());
  }
  return std::move(rows.front());
}
}  // namespace

Result<Row> Client::query_one(std::string_view sql) {
  return exactly_one(KT_TRY(query(sql)));
}

Result<Row> Client::query_one(std::string_view sql, int32_t oid) {
  return exactly_one(KT_TRY(query(sql, oid)));
}

Result<void> Client::batch_execute(std::string_view sql) {
  KT_TRY(simple_query(sql));
  return {};
}

Result<std::vector<Row>> Client::simple_query(std::string_view sql) {
  std::string text(sql);
  std::lock_guard lock(mutex_);
  return rows_of(pq::api().exec(conn_, text.c_str()));
}

// ---------------------------------------------------------------------------------------
// Connecting

std::vector<TransportAttempt> transport_plan(std::string_view sslmode) {
  if (sslmode == "disable") return {{false, SslMode::disable}};
  if (sslmode == "allow") return {{false, SslMode::disable}, {true, SslMode::require}};
  if (sslmode == "require" || sslmode == "verify-ca" || sslmode == "verify-full")
    return {{true, SslMode::require}};
  return {{true, SslMode::prefer}};
}

std::vector<std::pair<std::string, std::string>> build_pg_config(const Settings& settings) {
  std::vector<std::pair<std::string, std::string>> params = {
      {"host", settings.host},
      {"port", std::to_string(settings.port)},
      {"dbname", settings.database},
      {"user", settings.user},
      // Files and services libpq would otherwise look for on its own.
      {"passfile", kNoSuchFile},
      {"gssencmode", "disable"},
      {"client_encoding", "UTF8"},
      {"keepalives", "1"},
      {"keepalives_idle", "7200"},
  };
  params.emplace_back("options", session_options(settings));
  if (settings.password) params.emplace_back("password", *settings.password);
  return params;
}

namespace {

// The lock_timeout value of a lock wait timeout, in milliseconds: "0" (no bound) for none, and
// at most the largest value the server takes.
std::string lock_timeout_setting(const std::optional<std::chrono::seconds>& timeout) {
  constexpr int64_t kMaxMilliseconds = 2147483647;
  if (!timeout) return "0";
  const int64_t seconds = timeout->count();
  return std::to_string(seconds >= kMaxMilliseconds / 1000 ? kMaxMilliseconds : seconds * 1000);
}

}  // namespace

std::string session_options(const Settings& settings) {
  // The catalog queries of a large schema sort and hash tens of thousands of rows: in memory
  // rather than through temporary files. And without parallel workers: a worker is a new
  // process that maps every catalog page it reads anew, which costs more than it shares.
  return fmt::format(
      "-c search_path= -c DateStyle=ISO,MDY -c IntervalStyle=postgres -c extra_float_digits=3 "
      "-c bytea_output=hex -c standard_conforming_strings=on -c quote_all_identifiers=off -c TimeZone={} "
      "-c statement_timeout=0 -c idle_in_transaction_session_timeout=0 -c lock_timeout={} "
      "-c work_mem=64MB -c max_parallel_workers_per_gather=0",
      kSessionTimeZone, lock_timeout_setting(settings.lock_wait_timeout));
}

std::string lock_wait_message(const std::optional<std::chrono::seconds>& timeout, std::string_view what) {
  std::string waited = timeout ? fmt::format("waited more than {}s", timeout->count()) : "gave up waiting";
  return fmt::format("{} {}; run again once it is released, or raise --lock-wait-timeout", waited, what);
}

Error connect_timeout_error(std::string_view host, uint16_t port, std::chrono::seconds timeout) {
  return Error(fmt::format(
      "couldn't reach {}:{} within {}s \u2014 check the host/port (or socket directory) and that the server "
      "is accepting connections",
      host, port, timeout.count()));
}

Error session_start_timeout_error(std::string_view host, uint16_t port, std::chrono::seconds timeout) {
  return Error(fmt::format(
      "couldn't start a session at {}:{} within {}s: the server took the connection but did not answer \u2014 "
      "a session that starts waits for any lock that another session holds on a system catalog (as VACUUM FULL "
      "of a catalog does): run again once it is released, or raise --connect-timeout; otherwise check that a "
      "PostgreSQL server answers there",
      host, port, timeout.count()));
}

namespace {

constexpr char kConnectFailed[] = "Failed to connect to database";

}  // namespace

Error session_start_lock_error(const Error& cancelled, const std::optional<std::chrono::seconds>& timeout) {
  Error error(cancelled.chain().back());
  error.set_code(cancelled.code());
  error.add_context(
      lock_wait_message(timeout, "for a lock on a system catalog that another session held while the session started"));
  error.add_context(kConnectFailed);
  return error;
}

namespace {

// Where the servers that Linux distributions package put their sockets (Debian's and Red Hat's,
// whose own psql and pg_dump look there), unlike a server built from source.
constexpr std::string_view kDistributionSocketDirectories[] = {"/var/run/postgresql"};

// The server socket of `port` in the socket directory `directory`.
std::string socket_file(std::string_view directory, uint16_t port) {
  return fmt::format("{}/.s.PGSQL.{}", directory, port);
}

// With the host defaulted, no server socket in the default directory, and one in a directory
// where a distribution's server puts it: the error that says where it is and how to name it.
std::optional<Error> socket_elsewhere(const Settings& settings) {
  struct stat info {};
  if (!settings.host_defaulted || ::lstat(socket_file(settings.host, settings.port).c_str(), &info) == 0)
    return std::nullopt;
  for (std::string_view directory : kDistributionSocketDirectories) {
    const std::string there = socket_file(directory, settings.port);
    if (::stat(there.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      return Error(fmt::format(
          "no server socket in {}, where the run looks when neither -h nor PGHOST names the host; one is at {}: "
          "use -h {}",
          settings.host, there, directory));
    }
  }
  return std::nullopt;
}

constexpr char kPasswordMissing[] =
    "password missing: the server asks for a password; give one with -W (--password) to be prompted for "
    "it, in PGPASSWORD, or in the password file (~/.pgpass, or the file that PGPASSFILE names)";

// What the server says, in English, of a statement that outwaited lock_timeout. While a session
// starts, its error carries no SQLSTATE that libpq hands on, so the text is what tells it.
constexpr char kLockTimeoutText[] = "canceling statement due to lock timeout";

// The result of one attempt of the plan: a client, or the error this attempt ends with.
Result<std::shared_ptr<Client>> run_attempt(const Settings& settings, const TransportAttempt& attempt,
                                            const TlsConnector* tls) {
  // A bound beyond what the clock can represent (a timeout of centuries) is no bound; adding
  // it would overflow into a deadline in the past.
  std::optional<Clock::time_point> deadline;
  if (settings.connect_timeout) {
    Clock::time_point now = Clock::now();
    if (*settings.connect_timeout <
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now)) {
      deadline = now + *settings.connect_timeout;
    }
  }

  // libpq never uses TLS over a Unix-domain socket, whatever its sslmode says.
  bool socket = is_socket_host(settings.host);
  if (attempt.use_tls && attempt.ssl_mode == SslMode::require && socket) {
    return fail_with(
        kConnectFailed,
        Error("the server does not offer TLS over a Unix-domain socket, but the SSL mode requires it"));
  }
  bool try_tls = attempt.use_tls && !socket;

  // The host name is looked up once, under the deadline; each address becomes one host of
  // libpq's list (the name stays, for TLS name checks and messages).
  std::vector<std::pair<std::string, std::string>> addressing;
  if (deadline && needs_lookup(settings.host)) {
    Resolution resolution = resolve_within(settings.host, std::to_string(settings.port), *deadline);
    if (resolution.timed_out) {
      return std::unexpected(connect_timeout_error(settings.host, settings.port, *settings.connect_timeout));
    }
    if (!resolution.addresses.empty()) {
      std::vector<std::string> hosts(resolution.addresses.size(), settings.host);
      addressing = {{"host", join(hosts, ",")}, {"hostaddr", join(resolution.addresses, ",")}};
    }
  }

  auto one = [&](bool with_tls) -> Outcome {
    auto params = build_pg_config(settings);
    for (auto& [keyword, value] : params) {
      for (const auto& [key, replacement] : addressing)
        if (keyword == key) value = replacement;
    }
    for (const auto& [key, replacement] : addressing)
      if (key == "hostaddr") params.emplace_back(key, replacement);
    if (with_tls) {
      auto ssl = tls->libpq_params();
      params.insert(params.end(), ssl.begin(), ssl.end());
    } else {
      params.emplace_back("sslmode", "disable");
      params.emplace_back("sslcert", kNoSuchFile);
      params.emplace_back("sslkey", kNoSuchFile);
      params.emplace_back("sslrootcert", kNoSuchFile);
      params.emplace_back("sslcrl", kNoSuchFile);
    }
    return run_libpq(params, deadline, settings.lock_wait_timeout);
  };

  Outcome outcome = one(try_tls);
  // Prefer: plain only when the server answered the TLS request with "no".
  if (try_tls && attempt.ssl_mode == SslMode::prefer && outcome.kind == Outcome::failed &&
      outcome.reason.find(kTlsDeclined) != std::string::npos) {
    outcome = one(false);
  }
  switch (outcome.kind) {
    case Outcome::timed_out:
      // A session that starts reads the catalogs it caches from their tables where the cache
      // file is gone (as VACUUM FULL of a catalog leaves it), before the session's own lock wait
      // timeout applies, and the server says nothing until the session has started: such a wait
      // is told apart from a server that cannot be reached only by the stage the client was at.
      if (outcome.logged_in || outcome.awaiting_session)
        return std::unexpected(session_start_timeout_error(settings.host, settings.port, *settings.connect_timeout));
      return std::unexpected(connect_timeout_error(settings.host, settings.port, *settings.connect_timeout));
    case Outcome::failed:
      if (!settings.password && outcome.conn && pq::api().connectionNeedsPassword(outcome.conn.get())) {
        return fail_with(kConnectFailed, Error(kPasswordMissing));
      }
      if (std::optional<Error> elsewhere = socket_elsewhere(settings)) return fail_with(kConnectFailed, *elsewhere);
      if (outcome.reason.find(kLockTimeoutText) != std::string::npos) {
        // A session waits for the system catalogs it reads as it starts.
        return std::unexpected(session_start_lock_error(Error(outcome.reason), settings.lock_wait_timeout));
      }
      return fail_with(kConnectFailed, Error(outcome.reason));
    case Outcome::connected:
      break;
  }
  if (attempt.use_tls && attempt.ssl_mode == SslMode::require &&
      pq::api().sslInUse(outcome.conn.get()) != 1) {
    return fail_with(kConnectFailed, Error("the connection does not use TLS, but the SSL mode requires it"));
  }
  return std::make_shared<Client>(outcome.conn.release(), settings.lock_wait_timeout);
}

}  // namespace

Result<std::shared_ptr<Client>> connect(const Settings& settings) {
  std::vector<TransportAttempt> plan = transport_plan(settings.sslmode);
  std::shared_ptr<const TlsConnector> tls;
  for (const TransportAttempt& attempt : plan) {
    if (attempt.use_tls && !tls) tls = KT_TRY(build_tls_connector(settings));
  }
  if (settings.host.empty()) return fail_with(kConnectFailed, Error("no host given"));
  if (settings.host.find(',') != std::string::npos) {
    return fail_with(kConnectFailed, Error(fmt::format("host '{}' names more than one host", settings.host)));
  }
  // The client library is loaded with the first connection.
  if (Result<const pq::Api*> loaded = pq::load(); !loaded) {
    return fail_with(kConnectFailed, std::move(loaded).error());
  }
  scrub_libpq_environment();

  Result<std::shared_ptr<Client>> client = fail("internal error: empty transport plan");
  for (const TransportAttempt& attempt : plan) {
    client = run_attempt(settings, attempt, tls.get());
    if (client) break;
  }
  if (!client) return client;
  // The startup options set the rest; this setting is not known to servers before 17, which
  // would refuse a session whose options name it.
  constexpr int kTransactionTimeoutSince = 170000;
  if ((*client)->server_version() >= kTransactionTimeoutSince) {
    auto unbounded = (*client)->batch_execute(
        "\nselect\t\t\t\"pg_catalog\".\"set_config\" ('transaction_timeout', '0', false)\n");
    if (!unbounded) {
      // The statement looks its function up in the catalogs, and so waits for a lock on them.
      if (unbounded.error().code() == kLockNotAvailable)
        return std::unexpected(session_start_lock_error(unbounded.error(), settings.lock_wait_timeout));
      return fail_with("Failed to switch off transaction_timeout for extraction", std::move(unbounded).error());
    }
  }
  return client;
}

}  // namespace kt
