#include "dump/render_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kt {
namespace {

std::vector<int> numbers(int count) {
  std::vector<int> items;
  for (int i = 0; i < count; ++i) items.push_back(i);
  return items;
}

// Whatever the number of helpers and items (fewer than a chunk, many chunks beyond the window
// of chunks rendered ahead), the writer sees every text once, in the items' order.
TEST(RenderAhead, WritesEveryTextInOrder) {
  TaskPool workers(3);
  for (size_t helpers : {size_t{0}, size_t{1}, size_t{3}}) {
    for (int count : {0, 1, 63, 64, 65, 5000}) {
      std::vector<int> items = numbers(count);
      std::vector<std::string> seen;
      const std::thread::id caller = std::this_thread::get_id();
      bool writer_elsewhere = false;
      Result<void> result = render_ahead(
          &workers, items, [](int i) { return "item " + std::to_string(i); },
          [&](int i, std::string&& text) -> Result<void> {
            writer_elsewhere |= std::this_thread::get_id() != caller;
            EXPECT_EQ(text, "item " + std::to_string(i));
            seen.push_back(std::move(text));
            return {};
          },
          helpers);
      ASSERT_TRUE(result) << result.error().one_line();
      ASSERT_EQ(seen.size(), items.size()) << helpers << " helpers, " << count << " items";
      for (int i = 0; i < count; ++i) EXPECT_EQ(seen[i], "item " + std::to_string(i));
      EXPECT_FALSE(writer_elsewhere);
    }
  }
}

// The writer's first error ends the run with that error: nothing after it is written, and the
// helpers stop.
TEST(RenderAhead, StopsAtTheWritersFirstError) {
  TaskPool workers(3);
  std::vector<int> items = numbers(3000);
  std::atomic<int> rendered{0};
  std::vector<int> written;
  Result<void> result = render_ahead(
      &workers, items,
      [&](int i) {
        ++rendered;
        return std::to_string(i);
      },
      [&](int i, std::string&&) -> Result<void> {
        if (i == 100) return fail("cannot write 100");
        written.push_back(i);
        return {};
      },
      3);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().one_line(), std::string("cannot write 100"));
  EXPECT_EQ(written.size(), 100u);
  EXPECT_LT(rendered.load(), 3000);  // the window keeps the helpers from rendering everything
}

// A renderer's exception reaches the caller once every item before it is written.
TEST(RenderAhead, ThrowsARenderersExceptionAfterTheItemsBeforeIt) {
  TaskPool workers(2);
  for (size_t helpers : {size_t{0}, size_t{2}}) {
    std::vector<int> items = numbers(1000);
    std::vector<int> written;
    auto run = [&] {
      return render_ahead(
          &workers, items,
          [](int i) {
            if (i == 700) throw std::runtime_error("cannot render 700");
            return std::to_string(i);
          },
          [&](int i, std::string&&) -> Result<void> {
            written.push_back(i);
            return {};
          },
          helpers);
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(written.size(), 700u) << helpers << " helpers";
  }
}

}  // namespace
}  // namespace kt
