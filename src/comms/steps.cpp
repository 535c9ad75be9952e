// The sync steps that fetch the programming tables: till settings, products with their
// two requests, clerks, list PLUs, fixed characters, tables, preset messages, set menus,
// the price schedule and the kitchen-printer categories.
#include "comms/communications.h"
#include "comms/resets.h"

#include "core/lib/lib.h"
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "core/text/numbertext.h"
#include "device/platform.h"

#include <future>
#include <memory>
#include <system_error>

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

// The product files read on a thread of their own while the sync from the cache reads the
// groups: they are the bulk of a start's reading, and neither depends on the other.
struct ProductPrefetch {
    SyncThreadRef sync;
    // A copy, so the thread needs nothing of the platform.
    dev::Files files { dev::FileRoots {} };
    std::future<void> done;
    std::shared_ptr<tPLUTable> table;
    tCachedRead inGroups, inLists;
    std::vector<std::vector<std::string>> prints;

    // The thread writes into the members above: it is waited for before they go.
    ~ProductPrefetch()
    {
        if (done.valid())
            done.wait();
    }
};

std::unique_ptr<ProductPrefetch>& productPrefetch()
{
    static std::unique_ptr<ProductPrefetch> prefetch;
    return prefetch;
}

} // namespace

void resets::steps()
{
    productsInProgress().reset();
    productStepFromFile() = false;
    // A prefetch still reading is waited for as it goes.
    productPrefetch().reset();
}

void prefetchCachedProducts()
{
    auto& slot = productPrefetch();
    // One left by a sync that stopped early is finished and dropped first.
    slot.reset();
    auto prefetch = std::make_unique<ProductPrefetch>();
    prefetch->sync = syncThread;
    prefetch->files = dev::files();
    prefetch->table = std::make_shared<tPLUTable>();
    ProductPrefetch* p = prefetch.get();
    // Taken here, on the loop's thread: the settings step before the groups has set it, and
    // the thread reads nothing of Globals while the loop goes on changing it.
    const bool usePrice1WhenNoPrice = Globals.usePrice1WhenNoPrice;
    try {
        p->done = std::async(std::launch::async, [p, usePrice1WhenNoPrice] {
            lib::HeldPrints held;
            auto reader = [p, usePrice1WhenNoPrice](std::string_view text) {
                return addProductsFromReplyText(text, *p->table, usePrice1WhenNoPrice);
            };
            p->inGroups = readCachedText(p->files, SyncRequest::ProductsInGroups, reader);
            if (p->inGroups.good())
                p->inLists = readCachedText(p->files, SyncRequest::ProductsInLists, reader);
            p->prints = held.take();
        });
    } catch (const std::system_error& e) {
        // No thread to be had: the product step reads the files itself.
        lib::print("The product files are read in turn:", e.what());
        return;
    }
    slot = std::move(prefetch);
}

void dropProductPrefetch()
{
    productPrefetch().reset();
}

namespace {

// The prefetch made for this sync, once it has finished; none when there is none.
std::unique_ptr<ProductPrefetch> takeProductPrefetch()
{
    auto prefetch = std::move(productPrefetch());
    if (!prefetch)
        return nullptr;
    prefetch->done.get();
    if (prefetch->sync != syncThread)
        return nullptr;
    return prefetch;
}

} // namespace

void GetProductsFromTill(bool fromFile)
{
    lib::ScopedTrace trace("GetProductsFromTill", kTag);
    productsInProgress() = std::make_shared<tPLUTable>();
    productStepFromFile() = fromFile;
    if (fromFile) {
        if (auto prefetch = takeProductPrefetch()) {
            lib::replayPrints(prefetch->prints);
            productsInProgress() = prefetch->table;
            const tCachedRead inLists = prefetch->inLists;
            settleCachedRead(SyncRequest::ProductsInGroups, prefetch->inGroups,
                             [inLists] { settleCachedRead(SyncRequest::ProductsInLists, inLists, reportProducts); });
            return;
        }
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
