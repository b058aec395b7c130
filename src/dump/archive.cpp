#include "dump/archive.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace kt {

namespace {

struct Compression {
  std::string_view magic;
  std::string_view name;
  std::string_view tool;  // the command that writes the file's content on standard output
};

// The compressions pg_dump itself offers (gzip, lz4, zstd) and the other common ones.
constexpr Compression kCompressions[] = {
    {"\x1F\x8B", "gzip", "gzip -dc"},
    {"\x28\xB5\x2F\xFD", "zstd", "zstd -dc"},
    {"\x04\x22\x4D\x18", "lz4", "lz4 -dc"},
    {"\x02\x21\x4C\x18", "lz4", "lz4 -dc"},
    {"\xFD\x37\x7A\x58\x5A\x00", "xz", "xz -dc"},
    {"BZh", "bzip2", "bzip2 -dc"},
};

// The tar header's magic and version (POSIX or GNU) and where they stand in the first header.
constexpr std::string_view kTarMagics[] = {{"ustar\0"
                                            "00",
                                            8},
                                           {"ustar  \0", 8}};
constexpr size_t kTarMagicAt = 257;
// The first member of a tar-format archive of pg_dump: its table of contents.
constexpr std::string_view kTocMember{"toc.dat\0", 8};

std::string convert_with_pg_restore(std::string_view what, std::string_view file, std::string_view option) {
  return fmt::format(
      "this is {}, not a plain-text dump: convert it with pg_restore, e.g. `pg_restore -f - {} | kelpie_tree "
      "{} - OUTPUT_DIR`",
      what, file, option);
}

}  // namespace

std::optional<std::string> archive_advice(std::string_view head, std::string_view file,
                                          std::string_view option) {
  if (head.starts_with("PGDMP"))
    return convert_with_pg_restore("a custom-format archive of pg_dump", file, option);
  const std::string_view tar_magic =
      head.size() >= kTarMagicAt ? head.substr(kTarMagicAt, 8) : std::string_view();
  if (std::ranges::find(kTarMagics, tar_magic) != std::end(kTarMagics)) {
    if (head.starts_with(kTocMember))
      return convert_with_pg_restore("a tar-format archive of pg_dump", file, option);
    return std::string("this is a tar archive, not a plain-text dump: take the dump out of it first");
  }
  for (const Compression& compression : kCompressions) {
    // bzip2's magic is text: it counts only before a block size digit and the magic of a
    // block or of the stream's end.
    if (compression.name == "bzip2" && !(head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
                                         (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59" ||
                                          head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"))) {
      continue;
    }
    if (head.starts_with(compression.magic)) {
      return fmt::format(
          "this is compressed with {}, not a plain-text dump: decompress it first, e.g. `{} {} | kelpie_tree "
          "{} - "
          "OUTPUT_DIR`",
          compression.name, compression.tool, file, option);
    }
  }
  return std::nullopt;
}

std::string directory_advice(bool has_toc, std::string_view file, std::string_view option) {
  if (has_toc) return convert_with_pg_restore("a directory-format archive of pg_dump", file, option);
  return "this is a directory, not a plain-text dump file";
}

}  // namespace kt
