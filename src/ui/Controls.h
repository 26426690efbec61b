// Every control family of the toolkit, for code that uses several: buttons, value controls,
// panels and text, list elements and the drop-down.
#pragma once

#include "Buttons.h"
#include "DropDown.h"
#include "ListElements.h"
#include "Panels.h"
#include "ValueControls.h"
