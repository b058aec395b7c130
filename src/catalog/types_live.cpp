/*
 * Reads composite, enum and range types from the server's catalog and writes each as a file.
 * extract_types first loads the comments and privileges of types into maps, then runs the three
 * main queries in turn; the row callback of each decodes its columns, builds a body and hands it
 * to rendered_type, which joins it with the map entries and renders it. Comments are found by
 * schema and name, privileges by oid, so every main query has to return all three. KT_TRY passes
 * the first error up and ends the pass there.
 */
#include "catalog/types_live.h"

#include <fmt/format.h>

#include "base/console.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// A reference text of the catalog that stands for "none": NULL, empty, or the "-" that
// regproc and regcollation print for a zero oid.
std::optional<std::string> present_reference(const std::optional<std::string>& text) {
  // The null test comes first because the other two read the text.
  if (!text || text->empty() || *text == "-") return std::nullopt;
  return text;
}

// The filter names the alias "t", so a query that uses it must give pg_type that alias.
std::string type_ext_member_filter() {
  return ext_member_filter("pg_catalog.pg_type", "\"t\".\"oid\"");
}

// Builds, renders and writes one type of a main query row.
RenderedObject rendered_type(const RenderOptions& options, const NameCommentMap& comments,
                             const PrivilegeMap& privileges, const std::string& schema, std::string name,
                             int32_t oid, std::string owner, TypeBody body) {
  // The name is moved into the record first, and the comment lookup below reads it from there; the
  // parameter no longer holds it by then.
  TypeDef type;
  type.schema = schema;
  type.name = std::move(name);
  type.owner = std::move(owner);
  type.comment = lookup_comment(comments, schema, type.name);
  type.privileges = object_privileges(privileges, oid);
  type.body = std::move(body);
  // The name is given again beside the text, since the text alone does not tell the writer which
  // object it belongs to.
  return RenderedObject{type.name, render_type(options, type)};
}

}  // namespace

std::string type_comments_query() {
  // The inner join on pg_description leaves out types without a comment. The classoid test is
  // needed because an oid is unique only within its own catalog, so a description of some other
  // kind of object could carry the same number.
  return "\n"
         "select\t\t\t\"n\".\"nspname\",\n"
         "\t\t\t\"t\".\"typname\",\n"
         "\t\t\t\"d\".\"description\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"t\".\"typnamespace\" = \"n\".\"oid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_description\" \"d\"\n"
         "\t\ton\t\"d\".\"objoid\" = \"t\".\"oid\"\n"
         "\t\tand\t\"d\".\"classoid\" = 'pg_catalog.pg_type'::regclass\n"
         "\t\tand\t\"d\".\"objsubid\" = 0\n";
}

Result<NameCommentMap> fetch_type_comments(Client& client) {
  const std::vector<Row> rows = KT_TRY(client.query(type_comments_query()));
  NameCommentMap map;
  KT_TRY(decode_type_comment_rows(rows, map));
  return map;
}

std::string composite_types_query() {
  // The four attribute arrays share one order and one filter, so that element i of each speaks of
  // the same attribute. The left join keeps a type with no attributes left; its single row has a
  // NULL attnum, which the filter drops, and coalesce turns the NULL that array_agg then gives
  // into '{}'. A collation equal to the type's own becomes NULL through nullif and then '-', which
  // also covers types that have no collation, where both sides are zero. The relkind test keeps
  // out the row types of tables and views.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"t\".\"typname\" \"name\",\n"
         "\t\t\tcoalesce (\"array_agg\" (\"a\".\"attname\" order by \"a\".\"attnum\")\n"
         "\t\t\t\tfilter (where \"a\".\"attnum\" is not null), '{}') \"attr_names\",\n"
         "\t\t\tcoalesce (\"array_agg\" (\"format_type\" (\"a\".\"atttypid\", \"a\".\"atttypmod\") order by "
         "\"a\".\"attnum\")\n"
         "\t\t\t\tfilter (where \"a\".\"attnum\" is not null), '{}') \"attr_types\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"t\".\"typowner\") \"owner\",\n"
         "\t\t\t\"t\".\"oid\"::int4 \"oid\",\n"
         "\t\t\tcoalesce (\"array_agg\" (coalesce (nullif (\"a\".\"attcollation\", \"at\".\"typcollation\")"
         "::regcollation::text, '-')\n"
         "\t\t\t\torder by \"a\".\"attnum\") filter (where \"a\".\"attnum\" is not null), '{}') "
         "\"attr_collations\",\n"
         "\t\t\tcoalesce (\"array_agg\" (\"col_description\" (\"c\".\"oid\", \"a\".\"attnum\")\n"
         "\t\t\t\torder by \"a\".\"attnum\") filter (where \"a\".\"attnum\" is not null), '{}') "
         "\"attr_comments\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"t\".\"typnamespace\" = \"n\".\"oid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"t\".\"typrelid\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\ton\t\"a\".\"attrelid\" = \"c\".\"oid\"\n"
         "\t\tand\t\"a\".\"attnum\" > 0\n"
         "\t\tand\tnot \"a\".\"attisdropped\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_type\" \"at\"\n"
         "\t\ton\t\"at\".\"oid\" = \"a\".\"atttypid\"\n"
         "\twhere\t\t\"t\".\"typtype\" = 'c'\n"
         "\t\tand\t\"c\".\"relkind\" = 'c'\n"
         "\t\tand\t" +
         type_ext_member_filter() +
         "\n"
         "\tgroup by\t\"n\".\"nspname\", \"t\".\"typname\", \"t\".\"typowner\", \"t\".\"oid\"\n"
         "\torder by\t1, 2\n";
}

std::string enum_types_query() {
  // Labels are ordered by enumsortorder and not by oid, because a label added later with "before"
  // or "after" sorts among the older ones. The left join with the filter and coalesce lets an enum
  // without labels through as an empty list.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"t\".\"typname\" \"name\",\n"
         "\t\t\tcoalesce (\"array_agg\" (\"e\".\"enumlabel\" order by \"e\".\"enumsortorder\")\n"
         "\t\t\t\tfilter (where \"e\".\"oid\" is not null), '{}') \"labels\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"t\".\"typowner\") \"owner\",\n"
         "\t\t\t\"t\".\"oid\"::int4 \"oid\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"t\".\"typnamespace\" = \"n\".\"oid\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_enum\" \"e\"\n"
         "\t\ton\t\"e\".\"enumtypid\" = \"t\".\"oid\"\n"
         "\twhere\t\t\"t\".\"typtype\" = 'e'\n"
         "\t\tand\t" +
         type_ext_member_filter() +
         "\n"
         "\tgroup by\t\"n\".\"nspname\", \"t\".\"typname\", \"t\".\"typowner\", \"t\".\"oid\"\n"
         "\torder by\t1, 2\n";
}

std::string range_types_query() {
  // regproc prints '-' for a range without a canonical or difference function, so those two
  // columns are text and not NULL, unlike the collation. A missing operator class row counts as
  // the default class through coalesce. The multirange joins are inner ones, so a range is
  // returned only together with its multirange type. The schema tests keep out the server's
  // built-in ranges such as int4range, which live in pg_catalog.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"t\".\"typname\" \"name\",\n"
         "\t\t\t\"format_type\" (\"r\".\"rngsubtype\", null) \"subtype\",\n"
         "\t\t\tnullif (\"r\".\"rngcollation\", \"st\".\"typcollation\")::regcollation::text \"collation\",\n"
         "\t\t\t\"opc\".\"opcname\" \"opclass\",\n"
         "\t\t\t\"opcn\".\"nspname\" \"opclass_schema\",\n"
         "\t\t\t\"r\".\"rngcanonical\"::regproc::text \"canonical\",\n"
         "\t\t\t\"r\".\"rngsubdiff\"::regproc::text \"subtype_diff\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"t\".\"typowner\") \"owner\",\n"
         "\t\t\t\"t\".\"oid\"::int4 \"oid\",\n"
         "\t\t\tcoalesce (\"opc\".\"opcdefault\", true) \"opclass_default\",\n"
         "\t\t\t\"mt\".\"typname\" \"multirange\",\n"
         "\t\t\t\"mn\".\"nspname\" \"multirange_schema\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"t\".\"typnamespace\" = \"n\".\"oid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_range\" \"r\"\n"
         "\t\ton\t\"r\".\"rngtypid\" = \"t\".\"oid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_type\" \"st\"\n"
         "\t\ton\t\"st\".\"oid\" = \"r\".\"rngsubtype\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_opclass\" \"opc\"\n"
         "\t\ton\t\"opc\".\"oid\" = \"r\".\"rngsubopc\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_namespace\" \"opcn\"\n"
         "\t\ton\t\"opcn\".\"oid\" = \"opc\".\"opcnamespace\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_type\" \"mt\"\n"
         "\t\ton\t\"mt\".\"oid\" = \"r\".\"rngmultitypid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"mn\"\n"
         "\t\ton\t\"mn\".\"oid\" = \"mt\".\"typnamespace\"\n"
         "\twhere\t\t\"t\".\"typtype\" = 'r'\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         type_ext_member_filter() +
         "\n"
         "\torder by\t1, 2\n";
}

RangeType range_from_catalog(const std::string& subtype, const std::optional<std::string>& collation,
                             const std::optional<std::string>& opclass,
                             const std::optional<std::string>& opclass_schema, bool opclass_default,
                             const std::string& canonical, const std::string& subtype_diff) {
  RangeType range;
  range.subtype = subtype;
  // A default class is dropped even when both its names are known. For example, schema "app" and
  // class "my_ops" are written only when opclass_default is false.
  if (opclass && opclass_schema && !opclass_default)
    range.subtype_opclass = qualified_name(*opclass_schema, *opclass);
  range.collation = present_reference(collation);
  // The canonical and difference functions arrive as plain strings and are wrapped in an optional
  // for the call, so "-" and empty are the cases that matter for them.
  range.canonical = present_reference(canonical);
  range.subtype_diff = present_reference(subtype_diff);
  return range;
}

Result<void> extract_types(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kTypes));
  // Both maps are loaded once, before any type is written, and the three callbacks below capture
  // them by reference.
  const NameCommentMap comments = KT_TRY(fetch_type_comments(client));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kTypePrivileges));

  {
    // Each query has its own block, so the rows of one are released before the next one runs.
    const std::vector<Row> rows = KT_TRY(client.query(composite_types_query()));
    KT_TRY(write_object_rows(
        settings, found, tree, rows, "schema", kind_name(TreeKind::kTypes),
        [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
          std::string name = KT_TRY(row.text("name"));
          const std::vector<std::string> names = KT_TRY(row.text_list("attr_names"));
          const std::vector<std::string> types = KT_TRY(row.text_list("attr_types"));
          const int32_t oid = KT_TRY(row.int4("oid"));
          std::string owner = KT_TRY(row.text("owner"));
          const std::vector<std::string> collations = KT_TRY(row.text_list("attr_collations"));
          const std::vector<std::optional<std::string>> attribute_comments =
              KT_TRY(row.nullable_text_list("attr_comments"));
          // The loop below indexes all four lists by the position in names, so a shorter list
          // would be read past its end. Three names with two types, for instance, stop the pass
          // with this error.
          if (names.size() != types.size() || names.size() != collations.size() ||
              names.size() != attribute_comments.size())
            return failf(
                "internal error: composite type {}.{} has {} attribute names "
                "but {} attribute types, {} collations and {} comments",
                schema, name, names.size(), types.size(), collations.size(), attribute_comments.size());
          CompositeType composite;
          // A collation of "-" becomes absent here, so the renderer writes no collate clause for
          // it. A comment is passed on as read, with NULL already an empty optional.
          for (size_t i = 0; i < names.size(); ++i)
            composite.attributes.push_back(
                {names[i], types[i], present_reference(collations[i]), attribute_comments[i]});
          return rendered_type(settings.render_options(), comments, privileges, schema, std::move(name), oid,
                               std::move(owner), std::move(composite));
        }));
  }
  {
    const std::vector<Row> rows = KT_TRY(client.query(enum_types_query()));
    KT_TRY(write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kTypes),
                             [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                               std::string name = KT_TRY(row.text("name"));
                               const int32_t oid = KT_TRY(row.int4("oid"));
                               // The labels keep the order of the query, which is the order the
                               // create statement lists them in and so the sort order of the enum
                               // it creates.
                               std::vector<std::string> labels = KT_TRY(row.text_list("labels"));
                               std::string owner = KT_TRY(row.text("owner"));
                               return rendered_type(settings.render_options(), comments, privileges, schema,
                                                    std::move(name), oid, std::move(owner),
                                                    EnumType{std::move(labels)});
                             }));
  }
  {
    const std::vector<Row> rows = KT_TRY(client.query(range_types_query()));
    KT_TRY(write_object_rows(
        settings, found, tree, rows, "schema", kind_name(TreeKind::kTypes),
        [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
          std::string name = KT_TRY(row.text("name"));
          const std::string subtype = KT_TRY(row.text("subtype"));
          // These three may be NULL: the collation when it is the subtype's own, and the class and
          // its schema when their left joins find no row.
          const std::optional<std::string> collation = KT_TRY(row.opt_text("collation"));
          const std::optional<std::string> opclass = KT_TRY(row.opt_text("opclass"));
          const std::optional<std::string> opclass_schema = KT_TRY(row.opt_text("opclass_schema"));
          const std::string canonical = KT_TRY(row.text("canonical"));
          const std::string subtype_diff = KT_TRY(row.text("subtype_diff"));
          const int32_t oid = KT_TRY(row.int4("oid"));
          const bool opclass_default = KT_TRY(row.boolean("opclass_default"));
          const std::string multirange = KT_TRY(row.text("multirange"));
          const std::string multirange_schema = KT_TRY(row.text("multirange_schema"));
          // This leaves multirange_type_name unset, because the decision needs the range's own
          // schema and name, which are not among the arguments.
          RangeType range = range_from_catalog(subtype, collation, opclass, opclass_schema, opclass_default,
                                               canonical, subtype_diff);
          // This has to come before the return below, which moves name away. A range "floatrange"
          // with the multirange "floatmultirange" in the same schema records nothing; with any
          // other multirange name it records the qualified one.
          range.multirange_type_name = custom_multirange_name(schema, name, multirange_schema, multirange);
          std::string owner = KT_TRY(row.text("owner"));
          return rendered_type(settings.render_options(), comments, privileges, schema, std::move(name), oid,
                               std::move(owner), std::move(range));
        }));
  }
  return {};
}

}  // namespace kt
