// Placeholder until these parsers are built.
#include "dump/parse/parsers.h"

namespace kt {

Result<void> parse_create_sequence(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_alter_sequence(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_view(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_matview(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_index(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> alter_index_attach(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_trigger(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_rule(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_policy(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_statistics(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_alter_statistics(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

}  // namespace kt
