// The run's one read-only REPEATABLE READ transaction (opened, exported to a pool, adopted,
// committed) and the check of the server's version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/connection.h"

namespace kt {

// The lowest major version the catalog queries are written for.
inline constexpr int32_t kSupportedMajorFloor = 16;

// The server's server_version_num, read so that no object of the database can change it.
Result<int32_t> read_server_version(Client& client);

// Reads server_version_num; prints "warning: {}" on standard error when the server is below
// the supported floor. Success for every version it can read.
Result<void> check_server_version(Client& client);

// The warning for a server_version_num of 159999 or less; nullopt above.
std::optional<std::string> version_floor_warning(int32_t version_num);

// "begin isolation level repeatable read read only".
Result<void> begin_snapshot(Client& client);

// Opens the snapshot and exports it; returns the snapshot identifier.
Result<std::string> export_snapshot(Client& client);

// Opens a transaction on the exported snapshot `snapshot_id`.
Result<void> adopt_snapshot(Client& client, std::string_view snapshot_id);

// The two statements adopt_snapshot sends, the identifier quoted as a literal.
std::string adopt_snapshot_sql(std::string_view snapshot_id);

// "commit".
Result<void> commit_snapshot(Client& client);

}  // namespace kt
