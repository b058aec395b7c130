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
#include <mutex>
#include <utility>

#include "base/text.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

// A SHA-256 algorithm and context, made once and used for many texts: the one-call digest looks
// the algorithm up and makes a context on every call, which for texts of a few hundred bytes
// costs more than the hashing.
struct Hasher {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  Hasher* next = nullptr;  // on the shelf
  ~Hasher() {
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
  }
};

// The hashers not in use: as many as have been needed at once, each taken for one digest and
// put back. (A thread's own hasher would need the C library to register its destructor when
// the thread first hashes, and a failure to register it when memory has run out ends the
// process.) Putting one back allocates nothing.
class HasherShelf {
 public:
  ~HasherShelf() {
    while (top_ != nullptr) delete std::exchange(top_, top_->next);
  }

  // A hasher off the shelf, or a new one (which may throw std::bad_alloc).
  Hasher* take() {
    {
      std::lock_guard lock(mutex_);
      if (top_ != nullptr) return std::exchange(top_, top_->next);
    }
    return new Hasher;
  }

  void put(Hasher* hasher) noexcept {
    std::lock_guard lock(mutex_);
    hasher->next = std::exchange(top_, hasher);
  }

 private:
  std::mutex mutex_;
  Hasher* top_ = nullptr;
};

HasherShelf hasher_shelf;

}  // namespace

ContentDigest content_digest(std::string_view text) {
  struct Taken {
    Hasher* hasher = hasher_shelf.take();
    ~Taken() { hasher_shelf.put(hasher); }
  } taken;
  Hasher& hasher = *taken.hasher;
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

Result<void> claim_write_target(OutputTree& target, const std::string& path, std::string&& description,
                                const ContentDigest& digest) {
  OutputTree& tree = target.owner();
  std::lock_guard lock(tree.write_targets.mutex);
  auto& targets = tree.write_targets.targets;
  const auto* entry = targets.find(path);
  if (entry == nullptr) {
    // The description is kept before the path is entered: when memory runs out, no claim is
    // left without one.
    const std::string_view kept = targets.keep(description);
    targets.try_emplace(path).first->second = WriteTarget{kept, digest};
    return {};
  }
  if (entry->second.digest == digest) return {};
  return failf(
      "filename collision: {} and {} both map to {} — their filenames are derived from a lossy mapping and are not "
      "unique; the second object would silently overwrite the first",
      entry->second.description, description, path_display(fs::path(path)));
}

void expect_written_files(OutputTree& target, size_t files) {
  OutputTree& tree = target.owner();
  {
    std::lock_guard lock(tree.write_targets.mutex);
    tree.write_targets.targets.reserve(tree.write_targets.targets.size() + files);
  }
  std::lock_guard lock(tree.written_files.mutex);
  tree.written_files.paths.reserve(tree.written_files.paths.size() + files);
}

void record_written_file(OutputTree& target, const fs::path& path) {
  OutputTree& tree = target.owner();
  std::lock_guard lock(tree.written_files.mutex);
  tree.written_files.paths.emplace(path.native());
}

namespace {

// The object that claimed `path` for messages: its description, else the path.
std::string claimant(OutputTree& tree, const std::string& path) {
  std::lock_guard lock(tree.write_targets.mutex);
  const auto* found = tree.write_targets.targets.find(path);
  if (found == nullptr) return path_display(fs::path(path));
  return std::string(found->second.description);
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

const OutputTree::Claim* OutputTree::ClaimShard::find(FileId id) const {
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t at = FileIdHash{}(id) & mask;; at = (at + 1) & mask) {
    const Claim& slot = slots[at];
    if (slot.directory == Claim::kFree) return nullptr;
    if (slot.id == id) return &slot;
  }
}

const OutputTree::Claim& OutputTree::ClaimShard::claim(FileId id, uint32_t directory, std::string_view name) {
  if (const Claim* found = find(id)) return *found;
  if ((count + 1) * 4 > slots.size() * 3) {
    std::vector<Claim> old(std::max<size_t>(slots.size() * 2, 64));
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Claim& claim : old) {
      if (claim.directory == Claim::kFree) continue;
      size_t at = FileIdHash{}(claim.id) & mask;
      while (slots[at].directory != Claim::kFree) at = (at + 1) & mask;
      slots[at] = claim;
    }
  }
  // The name is kept before the slot is taken: when memory runs out, no claim points past it.
  const size_t offset = names.size();
  names.reserve(offset + name.size() + 1);
  names.append(name);
  names.push_back('\0');
  const size_t mask = slots.size() - 1;
  size_t at = FileIdHash{}(id) & mask;
  while (slots[at].directory != Claim::kFree) at = (at + 1) & mask;
  slots[at] = Claim{id, directory, static_cast<uint32_t>(offset)};
  ++count;
  return slots[at];
}

void OutputTree::ClaimShard::erase(FileId id) {
  const Claim* found = find(id);
  if (found == nullptr) return;
  // Backward shift: the claims after the freed slot that belong before it move up, so that a
  // search never stops at the hole short of them.
  const size_t mask = slots.size() - 1;
  size_t hole = static_cast<size_t>(found - slots.data());
  for (size_t at = (hole + 1) & mask; slots[at].directory != Claim::kFree; at = (at + 1) & mask) {
    const size_t home = FileIdHash{}(slots[at].id) & mask;
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      slots[hole] = slots[at];
      hole = at;
    }
  }
  slots[hole] = Claim{};
  --count;
}

Result<void> OutputTree::claim_file(FileId id, const DirectoryRecord& directory, std::string_view name) {
  uint32_t other_directory = 0;
  std::string other_name;
  {
    ClaimShard& shard = claim_shard(id);
    std::lock_guard lock(shard.mutex);
    const Claim& holder = shard.claim(id, directory.index, name);
    const char* holder_name = shard.names.c_str() + holder.name;
    if (holder.directory == directory.index && holder_name == name) return {};
    other_directory = holder.directory;
    other_name = holder_name;
  }
  std::string other;
  {
    std::lock_guard guard(directories_mutex_);
    other = path_of(records_[other_directory], other_name);
  }
  return std::unexpected(same_file_error(*this, other, path_of(directory, name)));
}

void OutputTree::forget_file(FileId id) {
  ClaimShard& shard = claim_shard(id);
  std::lock_guard lock(shard.mutex);
  shard.erase(id);
}

std::string OutputTree::file_claimant(FileId id) {
  uint32_t directory = 0;
  std::string name;
  {
    ClaimShard& shard = claim_shard(id);
    std::lock_guard lock(shard.mutex);
    const Claim* found = shard.find(id);
    if (found == nullptr) return std::string();
    directory = found->directory;
    name = shard.names.c_str() + found->name;
  }
  std::lock_guard guard(directories_mutex_);
  return path_of(records_[directory], name);
}

void OutputTree::claim_created_files(const OpenedDirectory& directory, std::string_view taken) {
  DirectoryRecord& record = *directory.record;
  std::lock_guard lock(scan_mutex_);
  // From here on every file created in the directory claims itself; a file whose creator found
  // the flag still clear was created before the flag was set, so before the directory is read
  // below, which therefore sees it.
  record.claim_on_create.store(true);
  if (record.scanned) return;
  record.scanned = true;
  const int dir_fd = directory.directory->get();
  visit_entries(dir_fd, [&](std::string_view name, bool is_directory) {
    if (is_directory || name == taken || is_temporary_name(name)) return;
    struct stat st;
    if (::fstatat(dir_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const FileId id{st.st_dev, st.st_ino};
    ClaimShard& shard = claim_shard(id);
    std::lock_guard shard_lock(shard.mutex);
    shard.claim(id, record.index, name);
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
