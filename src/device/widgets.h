#pragma once
// The widgets in one include: button, scroll view, table view and stepper.
#include "device/button.h"
#include "device/scrollview.h"
#include "device/stepper.h"
#include "device/tableview.h"
