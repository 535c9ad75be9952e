#pragma once
// The order screen as start-up builds it, pointed at the sample till on a free loopback
// port; on a failure the last lines the app printed are shown.
#include "comms/comms_test_support.h"
#include "orderscreen/orderscreen_support.h"

#include "../tools/sampletill_support.h"
#include "core/lib/journal.h"
#include "sampletill.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

namespace tilltest {

class ScreenOnTill : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = startTill(VARNOY_SAMPLETILL_DATA, 10);
        ASSERT_TRUE(started) << started.error();
        till = std::move(*started);
        // The handset's settings: only the till's address and port.
        commstest::useTill(till->port());
        journal::init();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            const std::size_t from = s.console.size() > 80 ? s.console.size() - 80 : 0;
            for (std::size_t i = from; i < s.console.size(); ++i)
                std::cerr << s.console[i] << "\n";
        }
        comms::cancelReceive();
        if (till)
            till->stop();
    }

    // The sample till's programming and tables, without the floor plan, a clerk signed on,
    // and time-outs short enough that a silent till ends a test soon.
    void useSampleTables(int clerk)
    {
        Globals.nGetDataTimeout = 3;
        Globals.nSendSaleTimeout = 3;
        Globals.useFloorplan = false;
        s.loadProgramming();
        g_tTables = tablesFromReply(*ostest::parseXml(ostest::sampleFile("Tables.xml")));
        s.signOn(clerk);
    }

    // Presses the alert's button; returns what it said.
    std::string answerAlert(int button = 1)
    {
        auto alert = dlgs::topAlert();
        if (!alert)
            return "<no alert>";
        const std::string message = alert->message;
        dlgs::releaseAlertButton(alert, button);
        s.h.advance(50);
        return message;
    }

    void command(const std::string& line)
    {
        auto r = till->command(line);
        ASSERT_TRUE(r) << line << ": " << r.error();
    }

    ostest::OrderScreen s;
    std::unique_ptr<sampletill::SampleTill> till;
};

} // namespace tilltest
