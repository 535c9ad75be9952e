#pragma once
// What the card bridge's tests share: a screen on virtual time with fresh Globals and a
// fresh bridge, the results and receipts the sale engine would get, the journal as written,
// and a plug-in module of the test's own standing in for a native one.
#include "core/lib/journal.h"
#include "core/lib/libtrace.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "device/harness.h"
#include "eft/localEFT.h"
#include "support/appfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace efttest {

// A native plug-in as the test wants it to answer; it records what it was handed.
struct FakePlugin : eft::tEftPlugin {
    eft::tPluginAnswer commandAnswer { true, {} };
    eft::tPluginAnswer initAnswer { true, {} };
    std::vector<std::string> commands;
    std::vector<std::string> inits;
    std::vector<eft::tPluginHandler> handlers;
    int initCalls = 0;

    void init(eft::tPluginHandler handler) override
    {
        ++initCalls;
        if (handler)
            handlers.push_back(std::move(handler));
    }
    eft::tPluginAnswer doEFTCommand(const std::string& request) override
    {
        commands.push_back(request);
        return commandAnswer;
    }
    eft::tPluginAnswer doEFTInit(const std::string& text) override
    {
        inits.push_back(text);
        return initAnswer;
    }
    void send(const std::string& name, const std::string& message)
    {
        for (auto& h : handlers)
            h({ name, message });
    }
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Globals = tGlobals();
        lib::resetPrinting();
        lib::setConsole([this](const std::string& line) { console.push_back(line); });
        journal::load();
        eft::resetPluginModules();
        eft::load();
        eft::resultCallback = [this](const eft::tEftResult& r) {
            results.push_back(r);
            resultJournalLines.push_back(journalText());
        };
        eft::receiptCallback = [this](tEftReceipt& r, const lib::Value&) { receipts.push_back(r); };
    }
    void TearDown() override
    {
        eft::resetPluginModules();
        eft::load();
        lib::resetPrinting();
        lib::setConsole(nullptr);
    }

    // The fake, loaded under a native module's name of the register.
    std::shared_ptr<FakePlugin> useFake(const std::string& module)
    {
        auto fake = std::make_shared<FakePlugin>();
        eft::registerPluginModule(module, [fake] { return fake; });
        Globals.eftPluginToUse = module;
        eft::loadPlugin(module);
        return fake;
    }

    // Every journal line of the day so far, written or waiting.
    std::string journalText() const
    {
        std::string text;
        if (journal::currentFileDate() != "never")
            if (auto day = dev::files().read(dev::Folder::Documents, journal::dayFileName(journal::currentFileDate())))
                text = *day;
        for (const auto& line : journal::pendingLines())
            text += line + "\n";
        return text;
    }
    // Journal lines whose text field is exactly this, or whose kind field is when the text
    // names a kind.
    int journalCount(const std::string& text) const
    {
        int n = 0;
        for (const auto& line : testsupport::splitLines(journalText())) {
            std::string field = line.substr(0, line.find('|'));
            while (!field.empty() && field.back() == ' ')
                field.pop_back();
            const std::size_t kindAt = line.find('|');
            const std::string kind = kindAt == std::string::npos
                ? std::string()
                : line.substr(kindAt + 1, line.find('|', kindAt + 1) - kindAt - 1);
            if (field == text || kind == text)
                ++n;
        }
        return n;
    }
    bool cardJobMarked() const { return Globals.inEFTComms; }

    dev::ScreenHarness h;
    std::vector<std::string> console;
    std::vector<eft::tEftResult> results;
    std::vector<std::string> resultJournalLines;
    std::vector<tEftReceipt> receipts;
};

} // namespace efttest
