/*
 * Lets a test drive the card payment code without a till. Set-up replaces slots of the shared card
 * link with lambdas that append their arguments to vectors of the fixture, and the test reads
 * those vectors afterwards. Callbacks passed to the booking, queue and bill slots are kept
 * uncalled, so a test plays the till's answer by running a stored one when it chooses; the unlock
 * slot runs its follow-up at once. The lambdas capture the fixture, so tear-down must bind the
 * link back. A derived fixture calls this set-up first and then makes its own changes.
 */
#pragma once
// What the tests of card results, card receipts and the sale-state files share: the sale
// fixture with a fresh card bridge and sale-state module, and a till link that records what
// the engine asked of it instead of talking to a till.
#include "comms/communications.h"
#include "core/sale/commstate.h"
#include "eft/eftPlugin.h"
#include "eft/localEFT.h"
#include "eft/scriptedPlugins.h"
#include "sale/cardlink.h"
#include "sale/salestate.h"
#include "sale_support.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utime.h>
#include <vector>

namespace saletest {

// A card booking as the engine asked for it.
struct Booking {
    int keyNumber = 0;
    std::int64_t amount = 0;
    // The optionals keep an argument the engine left out apart from one it passed as zero, false
    // or empty, so a test can tell "no reference" from a blank one.
    std::optional<std::int64_t> cashback, gratuity;
    // Kept uncalled until the test runs it, which stands for the till having taken the booking.
    // The saved sale state is expected to last until then.
    std::function<void()> followUp;
    std::optional<bool> isCheck;
    std::optional<std::string> tableNumber, serialNumber, reference;
    std::optional<std::int64_t> refundableAmount;
};

// A plug-in module that records the jobs it is handed and answers every one as started.
struct QuietPlugin : eft::tEftPlugin {
    std::vector<std::string> commands;
    // The handler is dropped, so this module never reports a result of its own. Tests hand results
    // to processEFTResult themselves.
    void init(eft::tPluginHandler) override {}
    eft::tPluginAnswer doEFTCommand(const std::string& request) override
    {
        commands.push_back(request);
        return { true, {} };
    }
    eft::tPluginAnswer doEFTInit(const std::string&) override { return { true, {} }; }
};

class CardTest : public SaleTest {
protected:
    void SetUp() override
    {
        SaleTest::SetUp();
        eft::resetPluginModules();
        eft::load();
        // This global outlives a test. A transaction reference left in it would make a later
        // result with the same reference count as handled before.
        eft::last = {};
        salestate::load();
        comms::lockTableForPaymentParam = {};
        Globals.eftPluginToUse = eft::scripted::kRejectAllModule;
        auto& l = cardlink::link();
        // Records which table was locked at the moment of the call, or "none". It clears the
        // pay-chain flag itself, so a test that finds the flag clear after a decline is seeing the
        // effect of this slot.
        l.unlockTableAfterPayment = [this](std::function<void()> followUp) {
            unlockedLocks.push_back(comms::lockTableForPaymentParam.lockedTable.value_or("none"));
            Globals.bDoingPayChain = false;
            if (followUp)
                followUp();
        };
        l.CheckEFTPayment = [this](int key, std::int64_t amount, std::optional<std::int64_t> cashback,
                                   std::optional<std::int64_t> gratuity, std::function<void()> followUp,
                                   std::optional<bool> isCheck, std::optional<std::string> table,
                                   std::optional<std::string> serial, std::optional<std::string> reference,
                                   std::optional<std::int64_t> refundable) {
            // The braces fill Booking by position, so this list must follow the order of its
            // fields; followUp sits between gratuity and isCheck.
            bookings.push_back({ key, amount, cashback, gratuity, std::move(followUp), isCheck, std::move(table),
                                 std::move(serial), std::move(reference), refundable });
        };
        l.sendPendingEftPayments = [this](std::function<void()> completion) { queueSends.push_back(std::move(completion)); };
        l.CleanUpSentSale = [this] { ++cleanUps; };
        l.getReceiptData = [this](const std::string& table, bool isCheck, const std::string&,
                                  comms::ReceiptDataCallback callback) {
            billFetches.push_back({ table, isCheck, std::move(callback) });
        };
        l.DoPrinting = [this](std::optional<std::string> data, comms::tPrintForm form) {
            // Missing print data is stored as an empty string, so the two look the same to a test.
            printed.push_back({ data.value_or(""), form });
        };
        l.PrintOnAmbrel = [this](const std::string& text, const std::string& device) {
            tillPrints.push_back({ text, device });
            return true;
        };
    }
    void TearDown() override
    {
        // The slots bound in SetUp hold a pointer to this fixture, so they have to go before it is
        // destroyed.
        cardlink::link() = cardlink::boundToComms();
        eft::resetPluginModules();
        eft::load();
        salestate::load();
        SaleTest::TearDown();
    }

    // A plug-in with unique transaction ids, standing in for a native one.
    std::shared_ptr<QuietPlugin> useUniqueIdPlugin()
    {
        auto plugin = std::make_shared<QuietPlugin>();
        const std::string module = "plugin.taponphone";
        // The factory returns the same object each time it is called, so the pointer given to the
        // test sees the commands the engine sends. Registration comes before loadPlugin because
        // the load looks the module up by this name.
        eft::registerPluginModule(module, [plugin] { return plugin; });
        Globals.eftPluginToUse = module;
        eft::loadPlugin(module);
        return plugin;
    }

    const dev::Files& files() { return h.platform().files(); }
    bool docExists(const std::string& name) { return files().exists(dev::Folder::Documents, name); }
    std::string readDoc(const std::string& name)
    {
        // A file that can't be read gives an empty string; use docExists to tell a missing file
        // from an empty one.
        auto text = files().read(dev::Folder::Documents, name);
        return text ? *text : std::string();
    }
    void writeDoc(const std::string& name, const std::string& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(files().write(dev::Folder::Documents, name, text));
    }
    // Sets a document's modification time to `age` seconds before the terminal's clock.
    void ageDoc(const std::string& name, std::time_t age)
    {
        const auto path = *files().pathFor(dev::Folder::Documents, name);
        // The harness clock is used, not the machine's, so the age stays right however far a test
        // has advanced time. The file must already exist, as utime does not create one.
        const std::time_t t = h.clock().wallTime() - age;
        utimbuf times { t, t };
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    }

    struct BillFetch {
        std::string table;
        bool isCheck = false;
        comms::ReceiptDataCallback callback;
    };
    struct Print {
        std::string text;
        comms::tPrintForm form = comms::tPrintForm::Hex;
    };
    struct TillPrint {
        std::string text;
        std::string device;
    };
    std::vector<std::string> unlockedLocks;
    std::vector<Booking> bookings;
    std::vector<std::function<void()>> queueSends;
    int cleanUps = 0;
    std::vector<BillFetch> billFetches;
    std::vector<Print> printed;
    std::vector<TillPrint> tillPrints;
};

} // namespace saletest
