// The sync steps that fetch the programming tables: till settings, products with their
// two requests, clerks, list PLUs, fixed characters, tables, preset messages, set menus,
// the price schedule and the kitchen-printer categories.
#include "comms/communications.h"

#include "core/globaldata.h"
#include "core/lib.h"
#include "core/numbertext.h"
#include "core/programming.h"
#include "device/platform.h"

#include <memory>

namespace comms {

namespace {

// The product table being built by the step that is running; it becomes g_tPLUs only
// when both requests succeed.
std::shared_ptr<tPLUTable>& productsInProgress()
{
    static std::shared_ptr<tPLUTable> table;
    return table;
}

bool& productStepFromFile()
{
    static bool fromFile = false;
    return fromFile;
}

} // namespace

// ---- till settings ----

bool applyTillSettings(const XmlNode& tree)
{
    const XmlNode* top = topElement(tree);
    const XmlNode* gs = top && top->name() == std::optional<std::string_view>("GLOBALSETTINGS") ? top : tree.child("GLOBALSETTINGS");
    if (!gs) {
        lib::print("The settings reply has no GLOBALSETTINGS; nothing set");
        return false;
    }
    if (const XmlNode* v = gs->child("PROTOCOLVERSION"))
        Globals.tillProtocol = std::string(v->text());
    if (const XmlNode* v = gs->child("CURRENCYDP")) {
        if (auto dp = readNumber(v->text()); dp && *dp >= 0 && *dp <= 9 && static_cast<int>(*dp) == *dp)
            Globals.currencyDP = static_cast<int>(*dp);
        else
            lib::print("CURRENCYDP", std::string(v->text()), "is not a number of decimals; kept", Globals.currencyDP);
    }
    Globals.usePrice1WhenNoPrice = gs->has("USEPRICELEVEL1WHENNOPRICE");
    Globals.setLocationToFloorplanLevel = gs->has("LOCATIONTOFPLEVELONNEWTBL");
    const XmlNode* country = gs->child("COUNTRY");
    Globals.tillCountry = country ? std::string(country->text()) : std::string("GBR");
    const XmlNode* language = gs->child("LANGUAGE");
    Globals.tillLanguage = language ? std::string(language->text()) : std::string("en");
    Globals.useAlphaCheckNumbers = gs->has("ALPHACHECKS");
    return true;
}

// ---- product groups and products ----

namespace {

constexpr const char* kTag = "COMMS";

// The table in progress, made afresh when a reply comes without a step that started it.
tPLUTable& productTable()
{
    auto& table = productsInProgress();
    if (!table)
        table = std::make_shared<tPLUTable>();
    return *table;
}

void reportProducts()
{
    auto table = productsInProgress();
    productsInProgress().reset();
    if (!table)
        table = std::make_shared<tPLUTable>();
    lib::print(table->size(), "products");
    reportStep(tStepOutcome::ofResult(std::move(*table)));
}

// The cache mode reads both product files record by record: the product table is built
// without a tree of either reply ever being held.
void readCachedProducts(SyncRequest which, std::function<void()> then)
{
    readCachedRecords(
        which, [](std::string_view text) { return addProductsFromReplyText(text, productTable()); }, std::move(then));
}

} // namespace

void GetProductsFromTill(bool fromFile)
{
    lib::ScopedTrace trace("GetProductsFromTill", kTag);
    productsInProgress() = std::make_shared<tPLUTable>();
    productStepFromFile() = fromFile;
    if (fromFile) {
        readCachedProducts(SyncRequest::ProductsInGroups,
                           [] { readCachedProducts(SyncRequest::ProductsInLists, reportProducts); });
        return;
    }
    runSyncStep(fromFile, SyncRequest::ProductsInGroups, ProcessGetProductsReply);
}

void ProcessGetProductsReply(const XmlNodePtr& tree)
{
    lib::ScopedTrace trace("ProcessGetProductsReply", kTag);
    addProductsFromReply(*tree, productTable());
    runSyncStep(productStepFromFile(), SyncRequest::ProductsInLists, processGetMoreProductsReply);
}

void processGetMoreProductsReply(const XmlNodePtr& tree)
{
    lib::ScopedTrace trace("processGetMoreProductsReply", kTag);
    addProductsFromReply(*tree, productTable());
    reportProducts();
}

// ---- list PLUs ----

void GetListsFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::ListPLUs, processGetListsReply);
}

void processGetListsReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(listPLUsFromReply(*tree)));
}

// ---- clerks ----

void GetClerksFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::Clerks, processGetClerksReply, Globals.nGetDataTimeout);
}

void processGetClerksReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(clerksFromReply(*tree)));
}

// ---- fixed characters ----

void GetFixedCharFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::FixedCharacters, processGetFixedReply);
}

void processGetFixedReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(fixedCharactersFromReply(*tree)));
}

// ---- tables ----

void GetTablesFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::Tables, processGetTablesReply);
}

void processGetTablesReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(tablesFromReply(*tree)));
}

// ---- price schedule ----

void GetScheduleFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::Schedule, processGetScheduleReply);
}

void processGetScheduleReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(scheduleFromReply(*tree)));
}

// ---- preset messages ----

void GetPresetMessagesFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::PresetMessages, processPresetMessageReply);
}

void processPresetMessageReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(presetMessagesFromReply(*tree)));
}

// ---- set menus ----

void GetSetMenusFromTill(bool fromFile)
{
    if (!fromFile && Globals.nProtocolInUse < 1.8) {
        lib::print("Set menus need protocol 1.8; none asked for");
        dev::loop().setTimeout(1, [] { processSetMenuReply(xmlSimple::newNode()); });
        return;
    }
    runSyncStep(fromFile, SyncRequest::SetMenus, processSetMenuReply);
}

void processSetMenuReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(setMenusFromReply(*tree)));
}

// ---- kitchen-printer categories ----

void GetKPCatFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::KPCategories, processKPCatReply);
}

void processKPCatReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(kpCategoriesFromReply(*tree)));
}

} // namespace comms
