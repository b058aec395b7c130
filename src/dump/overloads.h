// Finishing a parsed dump, overloads: the order of the functions, procedures and aggregates of
// one name, as the live passes read them.
#pragma once

#include "dump/model.h"

namespace kt {

// Sorts the overloads of each name stably: functions by their argument types as a text array,
// procedures by their identity arguments, aggregates by their arguments ("*" as none).
void finish_overloads(DumpModel& model);

}  // namespace kt
