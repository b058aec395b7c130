// Placeholder until these parsers are built.
#include "dump/parse/parsers.h"

namespace kt {

Result<void> parse_create_routine(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_aggregate(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_operator(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_cast(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

}  // namespace kt
