// Claims and collision checks: the run's paths by the text of their objects (two objects whose
// names map to one path), and the files and directories on disk that the paths reached (two
// paths that the file system takes for one file, as file systems that fold case or normalise
// names do); and the record of the files written.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "output_tree.h"
#include "text.h"

namespace kt {

namespace fs = std::filesystem;

ContentDigest content_digest(std::string_view text) {
  // The one-call digest looks the algorithm up and makes a context on every call, which for
  // texts of a few hundred bytes costs more than the hashing: both are made once per thread.
  struct Hasher {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Hasher() {
      EVP_MD_CTX_free(context);
      EVP_MD_free(md);
    }
  };
  thread_local Hasher hasher;
  ContentDigest digest;
  unsigned int size = 0;
  if (hasher.md == nullptr || hasher.context == nullptr ||
      EVP_DigestInit_ex2(hasher.context, hasher.md, nullptr) != 1 ||
      EVP_DigestUpdate(hasher.context, text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(hasher.context, digest.data(), &size) != 1 || size != digest.size()) {
    ::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  }
  return digest;
}

Result<void> claim_write_target(OutputTree& tree, const std::string& path, std::string_view description,
                                std::string_view text) {
  return claim_write_target(tree, path, std::string(description), content_digest(text));
}

Result<void> claim_write_target(OutputTree& tree, const std::string& path, std::string&& description,
                                const ContentDigest& digest) {
  std::lock_guard lock(tree.write_targets.mutex);
  auto [it, inserted] = tree.write_targets.targets.try_emplace(path);
  if (inserted) {
    it->second = WriteTarget{std::move(description), digest};
    return {};
  }
  if (it->second.digest == digest) return {};
  return failf(
      "filename collision: {} and {} both map to {} — their filenames are derived from a lossy mapping and are not "
      "unique; the second object would silently overwrite the first",
      it->second.description, description, path_display(fs::path(path)));
}

void expect_written_files(OutputTree& tree, size_t files) {
  {
    std::lock_guard lock(tree.write_targets.mutex);
    tree.write_targets.targets.reserve(tree.write_targets.targets.size() + files);
  }
  std::lock_guard lock(tree.written_files.mutex);
  tree.written_files.paths.reserve(tree.written_files.paths.size() + files);
}

void record_written_file(OutputTree& tree, const fs::path& path) {
  std::lock_guard lock(tree.written_files.mutex);
  tree.written_files.paths.emplace(path.native());
}

namespace {

// The object that claimed `path` for messages: its description, else the path.
std::string claimant(OutputTree& tree, const std::string& path) {
  std::lock_guard lock(tree.write_targets.mutex);
  auto found = tree.write_targets.targets.find(path);
  if (found == tree.write_targets.targets.end()) return path_display(fs::path(path));
  return found->second.description;
}

}  // namespace

Error same_file_error(OutputTree& tree, const std::string& first, const std::string& second) {
  return Error(fmt::format(
      "filename collision: {} and {} are written to {} and {}, which are one file on this file system (it folds "
      "case or normalises names, or one is a hard link of the other); the second object would overwrite the "
      "first. Write the tree to a directory that tells the names apart",
      claimant(tree, first), claimant(tree, second), path_display(fs::path(first)),
      path_display(fs::path(second))));
}

std::string_view OutputTree::ClaimShard::keep(std::string_view path) {
  constexpr size_t kBlock = size_t{64} << 10;
  if (path.size() > free_bytes) {
    free_bytes = std::max(kBlock, path.size());
    blocks.push_back(std::make_unique_for_overwrite<char[]>(free_bytes));
    free_at = blocks.back().get();
  }
  char* copy = free_at;
  std::memcpy(copy, path.data(), path.size());
  free_at += path.size();
  free_bytes -= path.size();
  return {copy, path.size()};
}

std::string_view OutputTree::ClaimShard::claim(FileId id, std::string_view path) {
  auto [it, inserted] = files.try_emplace(id, path);
  if (inserted) it->second = keep(path);
  return it->second;
}

Result<void> OutputTree::claim_file(FileId id, const std::string& path) {
  std::string other;
  {
    ClaimShard& shard = claim_shard(id);
    std::lock_guard lock(shard.mutex);
    const std::string_view holder = shard.claim(id, path);
    if (holder == path) return {};
    other = holder;
  }
  return std::unexpected(same_file_error(*this, other, path));
}

void OutputTree::forget_file(FileId id) {
  ClaimShard& shard = claim_shard(id);
  std::lock_guard lock(shard.mutex);
  shard.files.erase(id);
}

std::string OutputTree::file_claimant(FileId id) {
  ClaimShard& shard = claim_shard(id);
  std::lock_guard lock(shard.mutex);
  auto found = shard.files.find(id);
  return found == shard.files.end() ? std::string() : std::string(found->second);
}

void OutputTree::claim_created_files(const OpenedDirectory& directory, const std::string& key,
                                     std::string_view taken) {
  CreatedDirectory& state = *directory.created_state;
  std::lock_guard lock(scan_mutex_);
  // From here on every file created in the directory claims itself; a file whose creator found
  // the flag still clear was created before the flag was set, so before the directory is read
  // below, which therefore sees it.
  state.claim_on_create.store(true);
  if (state.scanned) return;
  state.scanned = true;
  const int dir_fd = directory.directory->get();
  visit_entries(dir_fd, [&](std::string_view name, bool is_directory) {
    if (is_directory || name == taken || is_temporary_name(name)) return;
    struct stat st;
    if (::fstatat(dir_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const FileId id{st.st_dev, st.st_ino};
    std::string path = key.empty() ? path_below(root_path_, {name}) : path_below(root_path_, {key, name});
    ClaimShard& shard = claim_shard(id);
    std::lock_guard shard_lock(shard.mutex);
    shard.claim(id, path);
  });
}

Result<void> OutputTree::claim_directory(FileId id, const std::string& key) {
  std::lock_guard lock(claims_mutex_);
  auto [it, inserted] = directory_claims_.try_emplace(id, key);
  if (inserted || it->second == key) return {};
  return failf(
      "filename collision: {} and {} are one directory on this file system (it folds case or normalises "
      "names); the files of the two would mix. Write the tree to a directory that tells the names apart",
      path_display(root_path_ / it->second), path_display(root_path_ / key));
}

}  // namespace kt
