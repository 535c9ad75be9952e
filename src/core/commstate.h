#pragma once
// The comm-state flags live with the clerk and price-level services.
#include "sale/clerks.h"
