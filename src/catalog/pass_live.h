// The type of a live pass, as run/ binds each kind of the layout to its pass (run/passes.cpp)
// and runs it; each pass is declared in its kind's catalog/<kind>_live.h. What the passes
// share in their work is catalog/mod_live.h.
#pragma once

#include "base/error.h"

namespace kt {

class Client;
class OutputTree;
struct Discoveries;
struct Settings;

// A live pass: it reads its kind from the catalog, renders and writes its files.
using LivePass = Result<void>(Client&, const Settings&, const Discoveries&, OutputTree&);

}  // namespace kt
