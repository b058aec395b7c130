// Compiled on its own by the test "base.dropped_result_refused", never linked: the call on
// the marked line drops a Result, which the compiler must refuse. The other uses are fine.
#include "base/error.h"

namespace {

kt::Result<int> parse() { return kt::fail("no number"); }

kt::Result<void> use_it() {
  const int value = KT_TRY(parse());
  (void)parse();  // ignoring it on purpose, as the code base does it
  return value > 0 ? kt::Result<void>() : kt::fail("not positive");
}

void drop_it() {
  parse();  // dropped: refused
}

}  // namespace

int main() {
  drop_it();
  return use_it() ? 0 : 1;
}
