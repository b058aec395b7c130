// Test-side access to the running servers through libpq, independent of the program's own
// connection code: setting up data, scratch databases, and settings that point at a server.
// Header-only, for the live test programs (they link libpq themselves).
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "servers.h"

namespace kt::test {

using SqlRows = std::vector<std::vector<std::optional<std::string>>>;

// One connection as "postgres" to a database of the server, for running many SQL texts in turn
// (each PQexec of several statements is one implicit transaction: a text that fails leaves
// nothing behind). Throws std::runtime_error when it cannot connect.
class SqlSession {
 public:
  SqlSession(const ServerInfo& server, const std::string& database) {
    std::string port = std::to_string(server.port);
    std::string host = server.socket.string();
    const char* keywords[] = {"host", "port", "dbname", "user", "passfile", "sslmode", "gssencmode", nullptr};
    const char* values[] = {host.c_str(),     port.c_str(), database.c_str(), "postgres",
                            "/dev/null/none", "disable",    "disable",        nullptr};
    server_ = server.name;
    conn_ = PQconnectdbParams(keywords, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string message = PQerrorMessage(conn_);
      PQfinish(conn_);
      throw std::runtime_error("SqlSession: connecting to " + server.name + ": " + message);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~SqlSession() { PQfinish(conn_); }
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Runs `sql`; the server's error message when it fails, none when it succeeds.
  std::optional<std::string> try_exec(const std::string& sql) {
    std::optional<std::string> error;
    run(sql, nullptr, &error);
    return error;
  }

  // Runs `sql` and returns the rows of its last statement as text; throws std::runtime_error
  // with the server's message when it fails.
  SqlRows query(const std::string& sql) {
    SqlRows rows;
    std::optional<std::string> error;
    run(sql, &rows, &error);
    if (error) throw std::runtime_error("SQL on " + server_ + ": " + *error + "SQL: " + sql);
    return rows;
  }

 private:
  void run(const std::string& sql, SqlRows* rows, std::optional<std::string>* error) {
    PGresult* result = PQexec(conn_, sql.c_str());
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
      *error = PQresultErrorMessage(result);
    } else if (rows) {
      for (int r = 0; r < PQntuples(result); ++r) {
        std::vector<std::optional<std::string>> row;
        for (int c = 0; c < PQnfields(result); ++c) {
          if (PQgetisnull(result, r, c))
            row.emplace_back(std::nullopt);
          else
            row.emplace_back(PQgetvalue(result, r, c));
        }
        rows->push_back(std::move(row));
      }
    }
    PQclear(result);
  }

  std::string server_;
  PGconn* conn_ = nullptr;
};

// Runs `sql` (one or more statements, simple protocol) as "postgres" over the server's Unix
// socket; returns the rows of the last statement as text. Throws std::runtime_error on any
// failure.
inline SqlRows exec_sql(const ServerInfo& server, const std::string& database, const std::string& sql) {
  return SqlSession(server, database).query(sql);
}

// The single value of a one-row, one-column result.
inline std::optional<std::string> exec_scalar(const ServerInfo& server, const std::string& database,
                                              const std::string& sql) {
  SqlRows rows = exec_sql(server, database, sql);
  if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error("exec_scalar: not one value: " + sql);
  return rows[0][0];
}

// A database of its own for one test, dropped (with any open connections) when it goes. It is
// a copy of `template_name` ("template1" by default; "template0" for a database that holds
// nothing but what every database starts with).
class ScratchDatabase {
 public:
  explicit ScratchDatabase(ServerInfo server, std::string_view prefix = "kt_test",
                           std::string_view template_name = "template1")
      : server_(std::move(server)), name_(unique_name(prefix)) {
    exec_sql(server_, "postgres",
             "create database \"" + name_ + "\" template \"" + std::string(template_name) + "\"");
  }
  ~ScratchDatabase() {
    try {
      exec_sql(server_, "postgres", "drop database if exists \"" + name_ + "\" with (force)");
    } catch (...) {
    }
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& name() const { return name_; }
  const ServerInfo& server() const { return server_; }
  SqlRows exec(const std::string& sql) const { return exec_sql(server_, name_, sql); }

 private:
  ServerInfo server_;
  std::string name_;
};

// A role of the server for one test, dropped when it goes. Roles are cluster-wide: declare a
// role before the database that holds its objects and grants (so that the database goes
// first), and a membership's grantor before its grantee. The name is unique_name(prefix)
// followed by `suffix`, which may carry blanks or double quotes; `options` go at the end of
// the CREATE ROLE statement ("login", "superuser connection limit 5").
class ScratchRole {
 public:
  ScratchRole(ServerInfo server, std::string_view prefix, std::string_view options = "",
              std::string_view suffix = "")
      : server_(std::move(server)), name_(unique_name(prefix) + std::string(suffix)) {
    exec_sql(server_, "postgres",
             "create role " + sql() + (options.empty() ? "" : " " + std::string(options)));
  }
  ~ScratchRole() {
    try {
      exec_sql(server_, "postgres", "drop role if exists " + sql());
    } catch (...) {
    }
  }
  ScratchRole(const ScratchRole&) = delete;
  ScratchRole& operator=(const ScratchRole&) = delete;

  const std::string& name() const { return name_; }
  // The name as an SQL identifier (and as an owner or grantee statement writes it): in double
  // quotes, inner double quotes doubled.
  std::string sql() const {
    std::string quoted = "\"";
    for (char c : name_) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
  }

 private:
  ServerInfo server_;
  std::string name_;
};

// Settings that reach `server` as "postgres": over its Unix socket, or over TCP to
// `tcp_host` (e.g. "127.0.0.1" or "localhost") when one is given. SSL mode "prefer", a
// connect timeout of 10 seconds, no password.
inline std::shared_ptr<Settings> server_settings(const ServerInfo& server,
                                                 const std::string& database = "postgres",
                                                 std::optional<std::string> tcp_host = std::nullopt) {
  auto settings = std::make_shared<Settings>();
  settings->database = database;
  settings->user = "postgres";
  settings->host = tcp_host ? *tcp_host : server.socket.string();
  settings->port = server.port;
  settings->sslmode = "prefer";
  settings->connect_timeout = std::chrono::seconds(10);
  return settings;
}

}  // namespace kt::test
