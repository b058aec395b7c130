// Placeholder until these parsers are built.
#include "dump/parse/parsers.h"

namespace kt {

Result<void> parse_create_table(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_alter_table(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

}  // namespace kt
