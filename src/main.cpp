#include <cstdio>
#include <exception>

#include "cli.h"
#include "lib.h"

int main(int argc, char** argv) {
  kt::Cli cli = kt::parse_cli_or_exit(argc, argv);
  kt::Result<void> result;
  try {
    result = kt::run(cli);
  } catch (const std::exception& e) {
    result = kt::failf("internal error: {}", e.what());
  } catch (...) {
    result = kt::fail("internal error: the run ended with an unknown exception");
  }
  if (result) return 0;
  std::string report = result.error().report();
  std::fflush(stdout);
  std::fwrite(report.data(), 1, report.size(), stderr);
  return 1;
}
