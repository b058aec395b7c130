#include "config/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <type_traits>
#include <variant>

#include "base/console.h"
#include "base/text.h"
#include "config/pgpass.h"
#include "config/prompt.h"
#include "config/usage.h"

namespace kt {

namespace {

constexpr uint16_t kDefaultPort = 5432;
constexpr std::chrono::seconds kDefaultConnectTimeout{10};

// Reads an unsigned decimal integer: an optional "+", then one or more ASCII digits, nothing
// else. The error says what went wrong first, reading from the left.
template <class T>
Result<T> parse_unsigned(std::string_view text) {
  static_assert(std::is_unsigned_v<T>);
  if (text.empty()) return fail("cannot parse integer from empty string");
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return fail("invalid digit found in string");
  }
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) {
      return fail("number too large to fit in target type");
    }
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

Result<std::filesystem::path> resolve_output_dir(const Cli& cli) {
  if (cli.command) {
    if (const auto& own = std::get<GlobalsCommand>(*cli.command).output_dir) return *own;
  }
  if (cli.output_dir) return *cli.output_dir;
  if (auto dir = read_env("SCHEMA_DIRECTORY")) return std::filesystem::path(*dir);
  return usage_error("Output directory required: provide as argument or set SCHEMA_DIRECTORY");
}

// The option's value, else the environment variable's.
std::optional<std::string> option_or_env(const std::optional<std::string>& option, const char* variable) {
  if (option) return option;
  return read_env(variable);
}

std::optional<std::filesystem::path> path_option_or_env(const std::optional<std::filesystem::path>& option,
                                                        const char* variable) {
  if (option) return option;
  if (auto value = read_env(variable)) return std::filesystem::path(*value);
  return std::nullopt;
}

// The port of --port, else of PGPORT (an empty value stands for none, as for the PostgreSQL
// client), else the default.
Result<uint16_t> resolve_port(const Cli& cli) {
  if (cli.port) return *cli.port;
  auto text = read_env("PGPORT");
  if (!text || text->empty()) return kDefaultPort;
  auto port = parse_unsigned<uint16_t>(*text);
  if (!port) {
    return usage_error(fail_with(fmt::format("invalid PGPORT '{}': expected a port number from 0 to 65535", *text),
                                 std::move(port).error()));
  }
  return *port;
}

// The SSL mode of --sslmode (which the command line has checked), else of PGSSLMODE, else
// "prefer". PGSSLMODE must name one of the modes the PostgreSQL client knows: connecting in
// another than the one meant could go without the certificate checks the user asked for.
Result<std::string> resolve_sslmode(const Cli& cli) {
  if (cli.sslmode) return *cli.sslmode;
  auto mode = read_env("PGSSLMODE");
  if (!mode) return std::string("prefer");
  if (!is_ssl_mode(*mode)) return usage_error(failf("invalid PGSSLMODE '{}': expected one of {}", *mode, ssl_modes_list()));
  return *mode;
}

std::optional<std::chrono::seconds> timeout_from_seconds(uint64_t seconds) {
  if (seconds == 0) return std::nullopt;
  // A duration holds at most 2^63-1 seconds; anything beyond is as good as no bound but
  // stays a bound.
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds > kMax ? kMax : seconds));
}

Result<std::optional<std::chrono::seconds>> resolve_connect_timeout(const Cli& cli) {
  if (cli.connect_timeout) return timeout_from_seconds(*cli.connect_timeout);
  auto text = read_env("PGCONNECT_TIMEOUT");
  if (!text) return kDefaultConnectTimeout;
  auto seconds = parse_unsigned<uint64_t>(trim_unicode(*text));
  if (!seconds) {
    return usage_error(
        fail_with(fmt::format("invalid PGCONNECT_TIMEOUT '{}': expected a whole number of seconds", *text),
                  std::move(seconds).error()));
  }
  return timeout_from_seconds(*seconds);
}

Result<std::optional<std::string>> resolve_password(const Cli& cli, const Settings& settings) {
  if (cli.password) {
    auto typed = read_password_from_terminal("Password: ");
    if (!typed) {
      return fail_with("reading password from the terminal (no TTY available?)", std::move(typed).error());
    }
    return std::optional<std::string>(std::move(*typed));
  }
  if (auto password = read_env("PGPASSWORD")) return password;
  return pgpass_lookup(settings.host, settings.port, settings.database, settings.user);
}

// The keys of libpq's connection strings ("host=… dbname=…"), those of PostgreSQL 18's libpq.
constexpr std::string_view kConnectionKeys[] = {
    "application_name", "channel_binding", "client_encoding", "connect_timeout", "dbname",
    "fallback_application_name", "gssdelegation", "gssencmode", "gsslib", "host", "hostaddr",
    "keepalives", "keepalives_count", "keepalives_idle", "keepalives_interval", "krbsrvname",
    "load_balance_hosts", "max_protocol_version", "min_protocol_version", "oauth_ca_file",
    "oauth_client_id", "oauth_client_secret", "oauth_issuer", "oauth_scope", "options", "passfile",
    "password", "port", "replication", "require_auth", "requirepeer", "service", "ssl_max_protocol_version",
    "ssl_min_protocol_version", "sslcert", "sslcertmode", "sslcompression", "sslcrl", "sslcrldir", "sslkey",
    "sslkeylogfile", "sslmode", "sslnegotiation", "sslpassword", "sslrootcert", "sslsni",
    "target_session_attrs", "tcp_user_timeout", "user",
};

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// What `text`, given as a database's name, is when it has the shape of a whole connection in
// the forms that psql and libpq take: "connection URI" (it starts with postgresql:// or
// postgres://, in any case) or "connection string" (a word of it is one of libpq's keys
// followed by "=", blanks allowed between); none otherwise. A database may be named so, but
// hardly ever is: the user meant the connection.
std::optional<std::string_view> connection_form(std::string_view text) {
  const std::string_view trimmed = trim_ascii(text);
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (trimmed.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), trimmed.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return "connection URI";
  }
  for (size_t at = 0; at < text.size(); ++at) {
    if (at > 0 && !is_ascii_space(text[at - 1])) continue;
    size_t end = at;
    while (end < text.size() && !is_ascii_space(text[end]) && text[end] != '=') ++end;
    const std::string_view key = text.substr(at, end - at);
    while (end < text.size() && is_ascii_space(text[end])) ++end;
    if (end < text.size() && text[end] == '=' &&
        std::find(std::begin(kConnectionKeys), std::end(kConnectionKeys), key) != std::end(kConnectionKeys))
      return "connection string";
  }
  return std::nullopt;
}

// Refuses a connection URI or string given for the database (by `source`, -d or PGDATABASE):
// taken as a name, it would end in a message about something else (no user, no server socket,
// no such database). Its password is redacted before the text is cut to the length a message
// quotes.
Result<void> refuse_connection_as_database(std::string_view database, std::string_view source) {
  const std::optional<std::string_view> form = connection_form(database);
  if (!form) return {};
  return usage_error(fmt::format(
      "{} takes a database name, not a {}: '{}'. Give the host with -h, the port with -p and the user with -U "
      "(the password in PGPASSWORD or the password file, the SSL mode with --sslmode), and the database's "
      "name alone with -d",
      source, *form, excerpt(redact_secrets(database))));
}

Result<ExclusionConfig> resolve_exclusions(const Cli& cli) {
  auto path = path_option_or_env(cli.exclusions, "SCHEMA_EXCLUSIONS");
  if (!path) return ExclusionConfig{};
  std::string shown = path_display(*path);
  std::string text = KT_TRY_CTX(read_utf8_file(*path, kMaxExclusionsFileBytes),
                                fmt::format("reading exclusions config {}", shown));
  return KT_TRY_CTX(parse_exclusions_toml(text), fmt::format("parsing exclusions config {}", shown));
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() noexcept {
  return ::close(std::exchange(fd_, -1));
}

std::vector<std::string> split_exclude_list(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& piece : split(text, ',')) {
    std::string_view name = trim_unicode(piece);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

Result<std::shared_ptr<const Settings>> resolve_settings(const Cli& cli) {
  auto settings = std::make_shared<Settings>();
  const bool from_dump = cli.from_dump.has_value();
  settings->globals_only = cli.command.has_value();
  settings->from_dump = cli.from_dump;
  settings->from_globals_dump = cli.from_globals_dump;

  settings->output_dir = KT_TRY(resolve_output_dir(cli));
  // A schema that is never extracted would give the tree nothing for it.
  if (auto refusal = diff_tool_schema_refusal(cli.schema)) return usage_error(std::move(*refusal));

  if (auto database = option_or_env(cli.database, "PGDATABASE")) {
    settings->database = std::move(*database);
  } else if (!from_dump) {
    return usage_error("Database required: use -d or set PGDATABASE");
  }
  if (!from_dump) KT_TRY(refuse_connection_as_database(settings->database, cli.database ? "-d" : "PGDATABASE"));

  if (auto user = option_or_env(cli.user, "PGUSER")) {
    settings->user = std::move(*user);
  } else if (!from_dump) {
    return usage_error("User required: use -U or set PGUSER");
  }

  std::optional<std::string> host = option_or_env(cli.host, "PGHOST");
  settings->host_defaulted = !host;
  settings->host = host.value_or("/tmp");
  settings->port = KT_TRY(resolve_port(cli));
  // The values that can be mistaken are checked before any prompt for a password.
  settings->sslmode = KT_TRY(resolve_sslmode(cli));
  settings->connect_timeout = KT_TRY(resolve_connect_timeout(cli));
  settings->password = KT_TRY(resolve_password(cli, *settings));
  settings->sslcert = path_option_or_env(cli.sslcert, "PGSSLCERT");
  settings->sslkey = path_option_or_env(cli.sslkey, "PGSSLKEY");
  settings->sslrootcert = path_option_or_env(cli.sslrootcert, "PGSSLROOTCERT");
  settings->lock_wait_timeout =
      cli.lock_wait_timeout ? timeout_from_seconds(*cli.lock_wait_timeout) : kDefaultLockWaitTimeout;
  settings->include_schemas = cli.schema;
  settings->exclude_schemas = split_exclude_list(option_or_env(cli.exclude, "SCHEMA_EXCLUDE").value_or(""));
  settings->exclusions = KT_TRY(resolve_exclusions(cli));

  settings->filter_extension_schemas = cli.filter_extension_schemas;
  settings->no_owner = cli.no_owner;
  settings->no_privileges = cli.no_privileges;
  settings->no_globals = cli.no_globals;
  settings->prune = cli.prune;
  settings->jobs = cli.jobs;
  settings->continue_on_error = cli.continue_on_error;
  return settings;
}

}  // namespace kt
