#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "base/console.h"
#include "base/threads.h"
#include "config/cli.h"
#include "config/usage.h"
#include "output/output.h"
#include "run/lib.h"

int main(int argc, char** argv) {
  // A reader that goes away (`kelpie_tree … | head`) must not end the run: writes to its pipe
  // fail with EPIPE instead, and the console drops what it cannot show.
  std::signal(SIGPIPE, SIG_IGN);
  kt::fit_thread_heaps_to_address_space();
  kt::Cli cli = kt::parse_cli_or_exit(argc, argv);
  kt::Result<void> result;
  bool out_of_memory = false;
  try {
    result = kt::run(cli);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::exception& e) {
    result = kt::failf("internal error: {}", e.what());
  } catch (...) {
    result = kt::fail("internal error: the run ended with an unknown exception");
  }
  int status = 0;
  if (out_of_memory) {
    // What the run held is let go by now; should the report still find no memory, a fixed
    // text tells the same.
    std::fflush(stdout);
    try {
      kt::print_text(stderr, kt::out_of_memory_error("the run").report());
    } catch (const std::bad_alloc&) {
      std::fputs("Error: the run ran out of memory\n", stderr);
    }
    status = 1;
  } else if (!result) {
    std::fflush(stdout);
    kt::print_text(stderr, result.error().report());
    status = kt::exit_status(result.error());
  }
  // A signal that came while the files were being put in place ends the run now that it has
  // told its outcome, as the signal would have ended it then.
  kt::end_by_deferred_interrupt();
  return status;
}
