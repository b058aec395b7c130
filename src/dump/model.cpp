#include "dump/model.h"

namespace kt {

DumpModel new_dump_model() {
  DumpModel model;
  SchemaDef public_schema;
  public_schema.name = "public";
  public_schema.owner = "pg_database_owner";
  public_schema.comment = "standard public schema";
  model.schemas.emplace(public_schema.name, std::move(public_schema));
  model.implicit_public = true;
  model.extensions.push_back(ExtensionDef{"plpgsql", "pg_catalog"});
  model.implicit_plpgsql = true;
  return model;
}

}  // namespace kt
