#pragma once
// The choices a product pulls after it: list PLUs, the courses of a set menu and the
// allergen prompt, and the start-of-sale compulsion test.
#include "core/lib/libvalue.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "sale/sale.h"

#include <optional>
#include <string>

// The set-menu walk: one coroutine, yielding at each course that waits for an answer.
extern ThreadRef g_SetMenuThread;

// Setting 1: the clerk's compulsion flag; 2: always; 3 and anything else: never.
bool CheckGlobalClerkFlagCompulsion(const std::string& settingName, int clerkNumber, const std::string& compulsion);

// Kind "ListPLU" of AddToSale: queues the list's chooser (shown at once when a key asked).
void requestListPLU(const tAddToSaleArgs& request, int shift);
void SellPLUFromList(const lib::Value& choice, const lib::Value& pickContext);
void SellPLUFromSetMenu(const lib::Value& choice, int setMenu, int course, std::optional<int> position = std::nullopt);

void startSetMenuWalk(int setMenu);
bool setMenuWalkIsWaiting();
void resumeSetMenuWalk();
// Course `course` (from 1) of a set menu, or none.
const tSetMenuItem* findSetMenuCourse(int setMenu, int course);

// The allergen list of a product or of the sale; mode "add", "send", "finalise" or "show".
void showAllergenPrompt(const tAllergens& allergens, const lib::Value& argument, const std::string& mode);
void HandleAllergenPrompt(const lib::Value& choice, const lib::Value& argument, const std::string& mode);
