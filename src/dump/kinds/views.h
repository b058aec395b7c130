// The dump road's part of the views: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>
#include <string_view>

#include "catalog/views.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct ViewStore {
  std::map<DumpKey, ViewDef> views;

  bool operator==(const ViewStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_view(DumpModel& model, const DumpStatement& statement);

// ALTER [COLUMN] column SET DEFAULT expression, the one ALTER TABLE pg_dump writes for a view
// (`action` follows the view's name): the default joins the view's column defaults, replacing an
// earlier one of that column.
Result<void> set_view_column_default(ViewDef& view, std::string_view action);

extern const DumpStep kDumpViews;

}  // namespace kt
