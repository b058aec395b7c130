#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "cli.h"
#include "console.h"
#include "lib.h"
#include "output_tree.h"
#include "usage.h"

int main(int argc, char** argv) {
  // A reader that goes away (`kelpie_tree … | head`) must not end the run: writes to its pipe
  // fail with EPIPE instead, and the console drops what it cannot show.
  std::signal(SIGPIPE, SIG_IGN);
  kt::Cli cli = kt::parse_cli_or_exit(argc, argv);
  std::unique_ptr<kt::OutputTree> finished_tree;
  kt::Result<void> result;
  try {
    result = kt::run(cli, &finished_tree);
  } catch (const std::exception& e) {
    result = kt::failf("internal error: {}", e.what());
  } catch (...) {
    result = kt::fail("internal error: the run ended with an unknown exception");
  }
  // The run's output tree records every file the run wrote, tens of thousands of entries for a
  // large database. The process is about to end, which frees them at once: they are not taken
  // apart one by one first. The pointer stays reachable, so that leak checkers see no leak.
  static kt::OutputTree* const left_to_exit = finished_tree.release();
  (void)left_to_exit;
  if (result) return 0;
  std::fflush(stdout);
  kt::print_text(stderr, result.error().report());
  return kt::exit_status(result.error());
}
