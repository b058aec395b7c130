#include <csignal>
#include <cstdio>
#include <exception>

#include "cli.h"
#include "console.h"
#include "lib.h"
#include "usage.h"

int main(int argc, char** argv) {
  // A reader that goes away (`kelpie_tree … | head`) must not end the run: writes to its pipe
  // fail with EPIPE instead, and the console drops what it cannot show.
  std::signal(SIGPIPE, SIG_IGN);
  kt::Cli cli = kt::parse_cli_or_exit(argc, argv);
  // The run's settings stay until the process ends rather than being taken apart first.
  static auto* const kept = new kt::KeepAlive();
  kt::Result<void> result;
  try {
    result = kt::run(cli, kept);
  } catch (const std::exception& e) {
    result = kt::failf("internal error: {}", e.what());
  } catch (...) {
    result = kt::fail("internal error: the run ended with an unknown exception");
  }
  if (result) return 0;
  std::fflush(stdout);
  kt::print_text(stderr, result.error().report());
  return kt::exit_status(result.error());
}
