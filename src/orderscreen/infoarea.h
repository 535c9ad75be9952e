#pragma once
// `infoArea`: the strip along the top of the order screen. From left to right: the price
// level, the clerk signed on and the open table or check; an allergen warning when the sale
// carries allergens; and in the top right corner a link icon that lights while the handset
// talks to the till or a printer. Each zone is a touch target: the price level opens the
// list of price levels, the clerk zone signs on or off, the table zone sends the sale to the
// table or opens one, and the allergen icon lists the sale's allergens.
//
// The strip is rebuilt whole by every `update`, so it never shows stale objects.
#include "core/lib/dialogtypes.h"
#include "core/settings/globaldata.h"
#include "device/events.h"

#include <string>

namespace infoArea {

void load();
// The module's state back as at the start of the run; its objects went with the screen.
void resetState();
void update();
// The strip now on screen, or none.
DisplayRef strip();

// The texts the strip shows for the state as it stands.
std::string priceLevelText();
std::string clerkText();
std::string tableText();

bool priceLevelTouch(const dev::TouchEvent& event);
bool clerkTouch(const dev::TouchEvent& event);
bool tableTouch(const dev::TouchEvent& event);
bool allergenSaleIconTouch(const dev::TouchEvent& event);
bool doNothingHandler(const tAlertEvent& event);

} // namespace infoArea
