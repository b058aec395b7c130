// Rules read from a live server: the query of the pass and the pass that writes
// <schema>/rules/<relation>_<rule>.sql for every rule of a relation outside the system schemas
// (the record and its file text are catalog/rules.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/rules.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The query of the rules pass: every rule but the _RETURN rules of views and materialized views
// (their ON SELECT rules), of the relations outside the system schemas that are not extension
// members. Columns: "schema", "table_name", "rule_name",
// "definition", the rule's oid as int8 (unnamed, position 4) and "enabled" (the ev_enabled
// letter); ordered by schema, relation and rule name.
std::string rule_query();

// The live pass "rules": prints its progress line, loads the rule comments, then renders and
// writes one file per rule of a schema that is not excluded, in query order. Rules are not
// tested with `is_object_excluded`. Returns the first query, column or write error, or the
// refusal of a rule named "_RETURN" (misnamed_return_rule_message).
Result<void> extract_rules(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree);

}  // namespace kt
