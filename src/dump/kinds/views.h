// The dump road's part of the views: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/views.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct ViewStore {
  std::map<DumpKey, ViewDef> views;

  bool operator==(const ViewStore&) const = default;
};

extern const DumpStep kDumpViews;

}  // namespace kt
