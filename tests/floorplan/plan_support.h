#pragma once
// The floor plan over the order screen as start-up builds it, on virtual time: the sample
// till's programming and tables, a clerk signed on, a check list given by the test, and
// touches on what a user would touch.
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"
#include "floorplan/planview.h"
#include "orderscreen/orderscreen_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plantest {

inline const char* kStamp = "12:30:00 27/12/26";

// Colours compared in the unit range, opacity left out.
inline ::testing::AssertionResult sameColour(const dev::Color& actual, const tColour& expected)
{
    const dev::Color want = lib::toColor(expected);
    if (std::fabs(actual.r - want.r) < 1e-6 && std::fabs(actual.g - want.g) < 1e-6 && std::fabs(actual.b - want.b) < 1e-6)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.r * 255 << ", " << actual.g * 255 << ", "
                                         << actual.b * 255 << " is not " << want.r * 255 << ", " << want.g * 255
                                         << ", " << want.b * 255;
}

inline dev::Color fillOf(const floorplan::tTableShape& table)
{
    return std::get<dev::Color>(table.shape->fill());
}

class Plan {
public:
    explicit Plan(ostest::Shape shape = ostest::Shape::Portrait, bool modern = true) : s(shape, modern)
    {
        floorplan::load();
        s.loadProgramming();
        g_tTables = tablesFromReply(*ostest::parseXml(ostest::sampleFile("Tables.xml")));
        s.signOn(1);
        // The tests start each refresh themselves.
        Globals.autoSyncFloorplan = false;
        Globals.floorPlanReason = "Open";
    }
    ~Plan()
    {
        floorplan::destroyAll();
        floorplan::load();
    }

    // The till's list of open tables, as the TABLE elements of its reply.
    void useList(const std::string& tables)
    {
        auto list = floorplan::checkListFromText("<RESPONSE>" + tables + "</RESPONSE>", kStamp);
        ASSERT_TRUE(list);
        floorplan::setCheckList(*list);
    }
    void show()
    {
        floorplan::ShowFloorPlan();
        s.h.advance(5);
    }

    floorplan::tTableShape* table(const std::string& number) const
    {
        for (const auto& [level, layout] : floorplan::plan().layoutGroups)
            for (const auto& t : layout.tables)
                if (t->tableNumber == number)
                    return t.get();
        return nullptr;
    }
    dev::Point centreOf(const std::string& number) const
    {
        auto* t = table(number);
        EXPECT_NE(t, nullptr) << "no table " << number;
        return t ? t->shape->contentBounds().centre() : dev::Point {};
    }
    void tapTable(const std::string& number) { s.tap(centreOf(number)); }

    dev::DisplayObject* navButton(const std::string& name) const
    {
        auto& bar = floorplan::plan().floorPlanNavBar;
        return bar ? bar->findByName(name) : nullptr;
    }
    void tapNav(const std::string& name)
    {
        dev::DisplayObject* button = navButton(name);
        ASSERT_NE(button, nullptr) << "no button " << name;
        s.tap(*button);
    }

    // The info box's rows, top to bottom; empty without a box or for a table not listed.
    std::vector<dev::Text*> infoRows() const
    {
        std::vector<dev::Text*> rows;
        auto& box = floorplan::plan().tableInfoBox;
        if (!box)
            return rows;
        for (const auto& child : box->children())
            if (auto* text = dynamic_cast<dev::Text*>(child.get()))
                rows.push_back(text);
        return rows;
    }

    ostest::OrderScreen s;
};

} // namespace plantest
