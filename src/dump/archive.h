// Inputs that are not plain SQL text although they are what a user may take for a dump: the
// archives of pg_dump's other formats and compressed files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kt {

// What the input whose first bytes are `head` is, and how to make a plain-text dump of it,
// when it is an archive of pg_dump (custom or tar format), a tar file or a compressed file;
// none for anything else. `head` holds at least the first 1 KiB of the input, or all of a
// shorter one. `file` is the input's name as it is shown and `option` the option that named it
// (`--from-dump`), both used in the command the text gives.
std::optional<std::string> archive_advice(std::string_view head, std::string_view file,
                                          std::string_view option);

// The same for a directory given as the input: a directory-format archive of pg_dump (it holds
// `toc.dat`, which `has_toc` tells) or any other directory.
std::string directory_advice(bool has_toc, std::string_view file, std::string_view option);

// The number of leading bytes `archive_advice` looks at.
inline constexpr size_t kArchiveHeadBytes = 1024;

}  // namespace kt
