// Fixtures shared by the output tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/settings.h"
#include "base/task_pool.h"
#include "output/tree.h"
#include "test_support.h"

namespace kt::test {

// A stream whose text can be read back, for the lines prune and the summary print.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&buffer_, &size_)) {}
  ~MemoryStream() {
    std::fclose(file_);
    std::free(buffer_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* get() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// A temporary directory with the output root `out` inside it (not yet created), settings
// pointing at it and an output tree that writes directly, with a task pool for the work it
// does beside the calling thread (background writes, the renames of a commit).
class OutputFixture {
 public:
  OutputFixture() { settings.output_dir = root(); }
  // The tree at settings.output_dir: a new one once a test points the settings elsewhere. Not
  // for threads to call first: take the tree before starting them.
  OutputTree& output_tree() {
    if (!tree_ || tree_->root_path().native() != settings.output_dir.native()) {
      tree_ = std::make_unique<OutputTree>(settings.output_dir, WriteMode::direct, &workers_);
    }
    return *tree_;
  }
  // A new tree at settings.output_dir that puts its files in place as `mode` says, for a run
  // to open; `output_tree` gives it from then on.
  OutputTree& new_tree(WriteMode mode) {
    tree_ = std::make_unique<OutputTree>(settings.output_dir, mode, &workers_);
    return *tree_;
  }
  std::filesystem::path base() const { return temp_.path(); }
  std::filesystem::path root() const { return temp_.path() / "out"; }
  // Creates a file (and its directories) below the base directory.
  std::filesystem::path put(const std::filesystem::path& relative, const std::string& text = "x") {
    std::filesystem::path path = base() / relative;
    std::filesystem::create_directories(path.parent_path());
    write_file(path, text);
    return path;
  }

  Settings settings;

 private:
  TempDir temp_;
  TaskPool workers_{writing_workers()};
  std::unique_ptr<OutputTree> tree_;
};

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(saved_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace kt::test
