// Placeholder until the command line is built.
#include "cli.h"

#include <cstdlib>

namespace kt {

std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>&) { return Cli{}; }

Cli parse_cli_or_exit(int, char**) { return Cli{}; }

}  // namespace kt
