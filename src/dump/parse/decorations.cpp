// Placeholder until these parsers are built.
#include "dump/parse/parsers.h"

namespace kt {

Result<void> apply_default_privileges(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> apply_owner(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> apply_comment(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

Result<void> apply_grant(DumpModel&, const DumpStatement&) { return fail("kelpie cannot read this statement yet"); }

}  // namespace kt
