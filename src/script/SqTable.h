// The script table SQ: loading modules and resources, timers, and the window-style constants.
#pragma once

#include "NativeRecords.h"

namespace script {

// The record of the table SQ.
const NativeTableRecord& SqTableRecord();

// Starts a toolkit timer for a control; installed by the toolkit. Without one, SQ.SetTimer
// returns false.
using TimerStarter = bool (*)(void* control, int32_t id, int32_t milliseconds);
void SetTimerStarter(TimerStarter starter);

} // namespace script
