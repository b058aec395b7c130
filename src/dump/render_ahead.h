// Rendering ahead of the writer: the files of a kind are rendered on a few workers of the run's
// task pool, a chunk of items at a time, while the calling thread hands the texts to the writer one by one in the
// items' order. What reaches the writer, and in which order, is what a plain loop gives; an
// error of the writer stops the rendering, and an exception of a renderer reaches the caller
// when it comes to that item's chunk, after every earlier item is written.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/task_pool.h"
#include "base/threads.h"

namespace kt {

// The workers that render beside the calling thread: none on a single core, at most three.
inline size_t render_helper_count() {
  const size_t cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min<size_t>(cores - 1, 3);
}

// Calls `write(item, text)` for each of `items` in order, `text` being `render(item)` (a
// movable value, such as a `std::string`). `render` must be safe to call on several threads at
// once; `write` is called on this thread only. `helpers` is the number of workers of `pool`
// that render beside this thread (none without a pool).
template <class Item, class Render, class Write>
Result<void> render_ahead(TaskPool* pool, const std::vector<Item>& items, Render render, Write write,
                          size_t helpers = render_helper_count()) {
  using Text = std::invoke_result_t<Render&, const Item&>;
  constexpr size_t kChunkItems = 64;
  const size_t chunk_count = (items.size() + kChunkItems - 1) / kChunkItems;
  helpers = pool == nullptr || pool->workers() == 0 ? 0 : std::min(helpers, chunk_count > 0 ? chunk_count - 1 : 0);
  if (helpers == 0) {
    if (!items.empty()) test_allocation_point("render");
    for (const Item& item : items) KT_TRY(write(item, render(item)));
    return {};
  }

  struct Chunk {
    std::vector<Text> texts;
    std::exception_ptr failure;
    bool ready = false;
  };
  std::vector<Chunk> chunks(chunk_count);
  // The chunks rendered but not yet written are bounded, and so is the memory they hold.
  const size_t window = 4 * (helpers + 1);
  std::mutex mutex;
  std::condition_variable ready_changed;
  std::condition_variable room_changed;
  size_t next_chunk = 0;  // the first chunk no thread has taken
  size_t written = 0;     // the chunks handed to the writer
  bool stopping = false;

  // Renders chunk `index` into place; under no lock.
  auto render_chunk = [&](size_t index) {
    Chunk& chunk = chunks[index];
    try {
      test_allocation_point("render");
      const size_t begin = index * kChunkItems;
      const size_t end = std::min(items.size(), begin + kChunkItems);
      chunk.texts.reserve(end - begin);
      for (size_t i = begin; i < end; ++i) chunk.texts.push_back(render(items[i]));
    } catch (...) {
      chunk.failure = std::current_exception();
    }
  };

  auto helper = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      room_changed.wait(lock, [&] { return stopping || next_chunk >= chunk_count || next_chunk < written + window; });
      if (stopping || next_chunk >= chunk_count) return;
      const size_t index = next_chunk++;
      lock.unlock();
      render_chunk(index);
      lock.lock();
      chunks[index].ready = true;
      ready_changed.notify_all();
    }
  };

  // Stops the helpers however this function is left, and waits for them: a helper that no
  // worker has started by then returns at once. A helper throws nothing: what a renderer
  // throws is its chunk's failure.
  struct Joiner {
    std::mutex& mutex;
    bool& stopping;
    std::condition_variable& room_changed;
    TaskGroup group;
    ~Joiner() {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      room_changed.notify_all();
      (void)group.wait();
    }
  } joiner{mutex, stopping, room_changed, TaskGroup(pool)};
  for (size_t i = 0; i < helpers; ++i) {
    try {
      joiner.group.run(helper);
    } catch (const std::bad_alloc&) {
      break;  // fewer helpers: this thread renders what they do not
    }
  }

  for (size_t index = 0; index < chunk_count; ++index) {
    bool render_here = false;
    {
      std::unique_lock lock(mutex);
      if (next_chunk <= index) {
        // no helper has taken it: this thread renders it rather than wait
        next_chunk = index + 1;
        render_here = true;
      } else {
        ready_changed.wait(lock, [&] { return chunks[index].ready; });
      }
    }
    if (render_here) render_chunk(index);
    // A chunk whose renderer threw holds the texts of the items before the one that threw.
    Chunk& chunk = chunks[index];
    const size_t begin = index * kChunkItems;
    for (size_t i = 0; i < chunk.texts.size(); ++i) {
      KT_TRY(write(items[begin + i], std::move(chunk.texts[i])));
      Text dropped = std::move(chunk.texts[i]);  // lets go of what `write` left
    }
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    std::vector<Text>().swap(chunk.texts);
    {
      std::lock_guard lock(mutex);
      written = index + 1;
    }
    room_changed.notify_one();  // one chunk more may be taken
  }
  return {};
}

}  // namespace kt
