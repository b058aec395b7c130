#include "run/driver.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "base/console.h"
#include "base/lexis.h"
#include "base/text.h"
#include "catalog/left_out_live.h"
#include "catalog/schemas.h"
#include "config/exclusions.h"
#include "globals/globals_live.h"
#include "output/output.h"
#include "output/tree.h"
#include "run/road.h"
#include "server/snapshot.h"

namespace kt {

const char* const kDedicatedExtensionSchemasQuery = R"(
select			"n"."nspname"
	from		"pg_catalog"."pg_namespace" "n"
	where		"n"."nspname" <> 'public'
		and	(exists (
				select	1
				from	"pg_catalog"."pg_extension" "e"
				where	"e"."extnamespace" = "n"."oid"
			)
			or exists (
				select	1
				from	"pg_catalog"."pg_class" "c"
				join	"pg_catalog"."pg_depend" "d"
					on	"d"."classid" = 'pg_catalog.pg_class'::regclass
					and	"d"."objid" = "c"."oid"
					and	"d"."refclassid" = 'pg_catalog.pg_extension'::regclass
					and	"d"."deptype" = 'e'
				where	"c"."relnamespace" = "n"."oid"
			)
			or exists (
				select	1
				from	"pg_catalog"."pg_proc" "p"
				join	"pg_catalog"."pg_depend" "d"
					on	"d"."classid" = 'pg_catalog.pg_proc'::regclass
					and	"d"."objid" = "p"."oid"
					and	"d"."refclassid" = 'pg_catalog.pg_extension'::regclass
					and	"d"."deptype" = 'e'
				where	"p"."pronamespace" = "n"."oid"
			))
		and	not exists (
				select	1
				from	"pg_catalog"."pg_class" "c"
				where	"c"."relnamespace" = "n"."oid"
					and	"c"."relkind" in ('r', 'p', 'v', 'm', 'f', 'S')
					and	not exists (
						select	1
						from	"pg_catalog"."pg_depend" "d"
						where	"d"."classid" = 'pg_catalog.pg_class'::regclass
							and	"d"."objid" = "c"."oid"
							and	"d"."refclassid" = 'pg_catalog.pg_extension'::regclass
							and	"d"."deptype" = 'e'
					)
			)
		and	not exists (
				select	1
				from	"pg_catalog"."pg_proc" "p"
				where	"p"."pronamespace" = "n"."oid"
					and	not exists (
						select	1
						from	"pg_catalog"."pg_depend" "d"
						where	"d"."classid" = 'pg_catalog.pg_proc'::regclass
							and	"d"."objid" = "p"."oid"
							and	"d"."refclassid" = 'pg_catalog.pg_extension'::regclass
							and	"d"."deptype" = 'e'
					)
			)
	order by	1
)";

namespace {

const char* const kSchemaListQuery = R"(
select			"n"."nspname"
	from		"pg_catalog"."pg_namespace" "n"
	order by	"n"."nspname"
)";

// The length of a rule's SQL without the semicolons, white space and comments after its last
// word or literal.
size_t rule_query_length(std::string_view sql) {
  size_t length = 0;
  for (SqlCursor cursor(sql); !cursor.done();) {
    const Token token = cursor.next();
    if (!token.closed) return sql.size();
    if (token.comment()) continue;
    if (token.kind == TokenKind::kOther) {
      const char c = sql[token.start];
      if (c == ';' || std::isspace(static_cast<unsigned char>(c))) continue;
    }
    length = token.end;
  }
  return length;
}

// The statement that runs a [[query]] rule (empty for a rule without SQL): its query as the
// subquery of a SELECT. Sent alone (the extended protocol takes one statement), it can only
// read: a COMMIT, ROLLBACK, SET or anything else that is not a query is a syntax error there,
// and no text can close the subquery into a statement of another kind.
std::string exclusion_rule_statement(std::string_view sql) {
  const size_t length = rule_query_length(sql);
  if (length == 0) return {};
  return fmt::format("select * from (\n{}\n) as \"rule\"", sql.substr(0, length));
}

constexpr char kRuleSavepoint[] = "savepoint \"kelpie_exclusion_rule\"";
constexpr char kRuleUndo[] =
    "rollback to savepoint \"kelpie_exclusion_rule\";\nrelease savepoint \"kelpie_exclusion_rule\"";

// The rows of one [[query]] rule (none for a rule without SQL). The rule runs inside a
// savepoint that is rolled back once its rows are read, so that no setting a function of the
// rule changes outlives it.
Result<std::vector<Row>> exclusion_rule_rows(Client& client, const ExclusionQuery& rule) {
  const std::string statement = exclusion_rule_statement(rule.sql);
  if (statement.empty()) return std::vector<Row>();
  KT_TRY(client.batch_execute(kRuleSavepoint));
  Result<std::vector<Row>> rows = client.query(statement);
  if (!rows) {
    if (rows.error().code() == "42601") {
      rows.error().add_context(
          "a [[query]] rule is one query that returns rows: SELECT, VALUES, TABLE or WITH … SELECT");
    }
    return rows;
  }
  KT_TRY(client.batch_execute(kRuleUndo));
  return rows;
}

// Runs the [[query]] exclusion rules and fills the runtime-managed object set.
Result<void> run_exclusion_queries(Client& client, const Settings& settings, Discoveries& found) {
  for (const auto& rule : settings.exclusions.query) {
    std::string context = fmt::format("running exclusion query '{}'", rule.name);
    auto rows = KT_TRY_CTX(exclusion_rule_rows(client, rule), context);
    for (const auto& row : rows) {
      std::string schema = KT_TRY_CTX(row.text(0), context);
      std::string name = KT_TRY_CTX(row.text(1), context);
      found.runtime_managed_objects.insert(schema + "." + name);
    }
  }
  if (!found.runtime_managed_objects.empty()) {
    print_out(fmt::format("Exclusions: {} runtime-managed objects will be skipped",
                          found.runtime_managed_objects.size()));
  }
  return {};
}

Result<void> find_dedicated_extension_schemas(Client& client, Discoveries& found) {
  const char* context = "resolving dedicated extension schemas";
  auto rows = KT_TRY_CTX(client.query(kDedicatedExtensionSchemasQuery), context);
  for (const auto& row : rows) {
    found.dedicated_extension_schemas.insert(KT_TRY_CTX(row.text(0), context));
  }
  if (!found.dedicated_extension_schemas.empty()) {
    // The set is ordered by bytes already.
    std::vector<std::string> names(found.dedicated_extension_schemas.begin(),
                                   found.dedicated_extension_schemas.end());
    print_out(fmt::format("Filtering {} dedicated extension schema(s): {}", names.size(), join(names, ", ")));
  }
  return {};
}

// The kind directories whose earlier files prune must keep because their pass failed. A worker
// that ended abnormally took the outcomes of the passes it ran with it, so no kind is known to
// be complete then: every one is spared.
std::set<std::string> spared_kinds(const std::vector<PassEntry>& table,
                                   const std::vector<PassFailure>& failures) {
  std::set<std::string> kinds;
  for (const auto& failure : failures) {
    if (failure.pass == "worker") {
      for (const PassEntry& pass : table) kinds.insert(std::string(pass.name));
    }
    kinds.insert(failure.pass);
  }
  return kinds;
}

// Fails when a --schema name names no schema of the database: extracting nothing for it would
// read as the deletion of everything the tree holds of that schema. All such names are told.
// An --exclude name that names no schema is warned about, and so is a schema named as the diff
// tool's, which the run leaves out.
Result<void> check_named_schemas(const std::vector<Row>& rows, const Settings& settings,
                                 const Discoveries& found) {
  std::set<std::string> present;
  for (const auto& row : rows) present.insert(KT_TRY(row.text(0)));
  if (auto message = unknown_schemas_message(present, settings.include_schemas, "--schema",
                                             fmt::format("database '{}'", settings.database))) {
    return fail(std::move(*message));
  }
  if (auto warning = unknown_excluded_schemas_warning(settings, present)) print_err(*warning);
  if (auto warning = diff_tool_schema_warning(settings, found, present)) print_err(*warning);
  return {};
}

}  // namespace

Result<size_t> count_extracted_schemas(const std::vector<Row>& rows, const Settings& settings,
                                       const Discoveries& found) {
  size_t count = 0;
  for (const auto& row : rows) {
    std::string name = KT_TRY(row.text(0));
    if (!is_schema_excluded(settings, found, name)) ++count;
  }
  return count;
}

namespace {

// "Connecting to database …", the run's first connection, and the check of its server's version.
Result<std::shared_ptr<Client>> connect_lead(const Settings& settings) {
  print_out(fmt::format("Connecting to database '{}' as '{}'...", settings.database, settings.user));
  std::shared_ptr<Client> client = KT_TRY(connect(settings));
  KT_TRY(check_server_version(*client));
  return client;
}

// The live road: one connection, or a pool of them sharing the lead's exported snapshot; the
// passes of `table` on them; the globals on the lead.
class LiveRoad final : public Road {
 public:
  LiveRoad(const Settings& settings, const std::vector<PassEntry>& table)
      : settings_(settings),
        table_(table),
        connections_(pool_size(settings.jobs, usable_cpus(), table.size())) {}

  // One worker per connection (on one connection, the helper that shares it).
  size_t helpers() const override { return connections_; }
  WriteMode write_mode() const override {
    return settings_.continue_on_error ? WriteMode::direct : WriteMode::staged;
  }

  Result<void> prepare() override {
    const Settings& settings = settings_;
    lead_ = KT_TRY(connect_lead(settings));
    std::optional<std::string> snapshot_id;
    if (connections_ >= 2) {
      snapshot_id = KT_TRY(export_snapshot(*lead_));
    } else {
      KT_TRY(begin_snapshot(*lead_));
    }

    // What the run finds before its passes start; read-only from then on, as the settings are.
    KT_TRY(run_exclusion_queries(*lead_, settings, found_));
    if (settings.filter_extension_schemas) KT_TRY(find_dedicated_extension_schemas(*lead_, found_));
    print_out(fmt::format("Output directory: {}", path_display(settings.output_dir)));
    auto schema_rows = KT_TRY(lead_->query(kSchemaListQuery));
    KT_TRY(check_named_schemas(schema_rows, settings, found_));
    size_t schema_count = KT_TRY(count_extracted_schemas(schema_rows, settings, found_));
    print_out(fmt::format("Found {} schemas to extract", schema_count));
    const auto globals_opt_out =
        settings.no_globals ? std::nullopt : std::optional<std::string_view>("--no-globals");
    for (const auto& row : schema_rows) {
      std::string name = KT_TRY(row.text(0));
      if (schema_gets_file(settings, found_, name)) KT_TRY(check_schema_directory(name, globals_opt_out));
    }

    pool_ = {lead_};
    if (connections_ >= 2) {
      print_out(fmt::format("Extracting with {} parallel connections (shared snapshot)", connections_));
      for (size_t i = 1; i < connections_; ++i) {
        std::shared_ptr<Client> client = KT_TRY(connect(settings));
        KT_TRY(adopt_snapshot(*client, *snapshot_id));
        pool_.push_back(std::move(client));
      }
    }
    return ensure_pool_not_empty(pool_);
  }

  Result<RoadWritten> write(OutputTree& tree) override {
    const Settings& settings = settings_;
    const Discoveries& found = found_;
    Client& lead = *lead_;
    // What the tree does not hold, counted once, in the run's snapshot: on one connection after
    // the passes, when the server has the catalogs at hand, or in a pool on the lead connection
    // while the others start on the passes; told once the passes have ended. Over a lost
    // connection nothing is counted; where a pass failed, its error is the one told.
    std::vector<PassOutcome> outcomes;
    std::optional<LeftOutCounts> left_out;
    Result<void> counted;
    if (pool_.size() == 1) {
      outcomes = run_passes_serially(table_, lead, settings, found, tree, settings.continue_on_error);
      const auto lost = [](const PassOutcome& outcome) { return lost_connection(outcome.result); };
      if (std::none_of(outcomes.begin(), outcomes.end(), lost)) {
        Result<LeftOutCounts> counts = count_left_out(lead, settings, found);
        if (counts)
          left_out = *counts;
        else
          counted = std::unexpected(std::move(counts).error());
      }
    } else {
      LeadTask count{[&](Client& client) -> Result<void> {
        left_out = KT_TRY(count_left_out(client, settings, found));
        return {};
      }};
      outcomes =
          run_passes_in_pool(table_, pool_, settings, found, tree, settings.continue_on_error, 0, &count);
      counted = std::move(count.result);
    }
    if (left_out) print_left_out_warnings(*left_out);
    // A count cut short by what also failed a pass (the server gone, a lock wait) leaves that
    // pass's error to be told.
    if (!counted && std::none_of(outcomes.begin(), outcomes.end(),
                                 [](const PassOutcome& outcome) { return !outcome.result; }))
      return std::unexpected(std::move(counted).error());
    std::vector<PassFailure> failures =
        KT_TRY(collect_pass_results(std::move(outcomes), settings.continue_on_error));

    for (size_t i = 1; i < pool_.size(); ++i) KT_TRY(commit_snapshot(*pool_[i]));
    if (!settings.no_globals) KT_TRY(extract_globals(lead, settings, tree));
    KT_TRY(commit_snapshot(lead));

    std::set<std::string> spared = spared_kinds(table_, failures);
    return RoadWritten{std::move(failures), std::move(spared)};
  }

  void close() noexcept override {
    pool_.clear();
    lead_.reset();
  }

 private:
  const Settings& settings_;
  const std::vector<PassEntry>& table_;
  const size_t connections_;
  std::shared_ptr<Client> lead_;
  std::vector<std::shared_ptr<Client>> pool_;
  Discoveries found_;
};

// The `globals` run on a live server: one connection, its snapshot, the globals/ tree.
class LiveGlobalsRoad final : public Road {
 public:
  explicit LiveGlobalsRoad(const Settings& settings) : settings_(settings) {}

  Result<void> prepare() override {
    client_ = KT_TRY(connect_lead(settings_));
    KT_TRY(begin_snapshot(*client_));
    print_out(fmt::format("Output directory: {}", path_display(settings_.output_dir)));
    return {};
  }

  Result<RoadWritten> write(OutputTree& tree) override {
    KT_TRY(extract_globals(*client_, settings_, tree));
    KT_TRY(commit_snapshot(*client_));
    return RoadWritten{};
  }

  void close() noexcept override { client_.reset(); }

 private:
  const Settings& settings_;
  std::shared_ptr<Client> client_;
};

}  // namespace

Result<void> extract_live(const Settings& settings) {
  return extract_live_with(settings, pass_table());
}

Result<void> extract_live_with(const Settings& settings, const std::vector<PassEntry>& table) {
  LiveRoad road(settings, table);
  return run_road(settings, road);
}

Result<void> extract_live_globals(const Settings& settings) {
  LiveGlobalsRoad road(settings);
  return run_road(settings, road, RunScope::globals);
}

}  // namespace kt
