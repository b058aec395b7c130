// Placeholder until these parsers are built.
#include "dump/parse/parsers.h"

namespace kt {

Result<void> parse_create_schema(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_extension(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_collation(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_domain(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_type(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_ts_dictionary(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_create_ts_configuration(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> parse_ts_add_mapping(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

}  // namespace kt
