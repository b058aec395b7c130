#include <cstdio>
#include <exception>

#include "cli.h"
#include "console.h"
#include "lib.h"

int main(int argc, char** argv) {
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
  return result.error().code() == kt::kUsageError ? 2 : 1;
}
