/*
 * Checks lib::Value and the functions that copy it, turn it into text and carry it to and from
 * JSON. Tables are held by shared reference, and == on two tables asks whether they are the same
 * table, so a deep copy with equal contents still compares unequal to its source. The tests build
 * graphs with shared, cyclic or very deep tables and then look for that identity in the result.
 * Where a test makes a cycle, it sets a link back to nullptr before it ends, because reference
 * counts inside a cycle never reach zero.
 */
#include "core/lib/libvalue.h"

#include <gtest/gtest.h>

using lib::Value;

namespace {

TEST(DeepCopy, SharedSubTableStaysSharedInTheCopy)
{
    Value shared = Value::record({ { "price", 2.5 } });
    Value src = Value::record({ { "a", shared }, { "b", shared } });
    Value copy = lib::deepCopy(src);

    ASSERT_TRUE(copy.get("a").isTable());
    EXPECT_EQ(copy.get("a"), copy.get("b"));      // one table in both places
    EXPECT_FALSE(copy.get("a") == shared);        // and not the source's
    // Writing through one key and reading through the other shows the sharing in use: b sees 9,
    // while the source's table keeps 2.5.
    copy.get("a").set("price", 9);
    EXPECT_EQ(copy.get("b").get("price").asNumber(), 9);
    EXPECT_EQ(shared.get("price").asNumber(), 2.5);
}

TEST(DeepCopy, TableThatContainsItselfIsCopiedWithoutEndlessRecursion)
{
    Value src = Value::table();
    src.set("self", src);
    src.set("name", "loop");
    // The copier meets src again while it is still copying src, so it has to recognise a table
    // whose copy is begun but not finished.
    Value copy = lib::deepCopy(src);
    EXPECT_FALSE(copy == src);
    EXPECT_EQ(copy.get("self"), copy);
    EXPECT_EQ(copy.get("name").asString(), "loop");
    // Shared ownership cannot free a cycle by itself.
    src.set("self", nullptr);
    // The copy has a cycle of its own, so cutting the one in src does not free it.
    copy.set("self", nullptr);
}

TEST(DeepCopy, LongerCycleIsReproduced)
{
    Value a = Value::table();
    Value b = Value::table();
    a.set("next", b);
    b.set("next", a);
    Value copy = lib::deepCopy(a);
    // Two steps, a to b and back to a, must end at the copied a and not at a third table.
    EXPECT_EQ(copy.get("next").get("next"), copy);
    EXPECT_FALSE(copy.get("next") == b);
    b.set("next", nullptr);
    copy.get("next").set("next", nullptr);
}

TEST(DeepCopy, CopyKeepsTheClassOfItsSource)
{
    auto klass = std::make_shared<lib::Class>();
    klass->name = "tButtonDef";
    klass->methods["label"] = [](const std::vector<Value>&) { return Value("OK"); };
    Value src = Value::table(klass);
    // A second table of the same class one level down shows that nested tables keep their class
    // too. The class pointer itself is compared, so the class is shared and not copied.
    src.set("inner", Value::table(klass));
    Value copy = lib::deepCopy(src);
    EXPECT_EQ(copy.asTable()->klass, klass);
    EXPECT_EQ(copy.get("inner").asTable()->klass, klass);
}

TEST(DeepCopy, TableKeysAreCopiedLikeValues)
{
    Value key = Value::record({ { "k", 1 } });
    Value src = Value::table();
    src.set(key, "v");
    // The same table serves as a key and as a value. The alias is the way to reach the copied key,
    // since the old key is another table and keys are matched by identity.
    src.set("alias", key);
    Value copy = lib::deepCopy(src);
    Value copiedKey = copy.get("alias");
    EXPECT_FALSE(copiedKey == key);
    EXPECT_EQ(copy.get(copiedKey).asString(), "v");
}

TEST(DeepCopy, ValuesThatAreNotTablesComeBackAsTheyAre)
{
    Value fn([](const std::vector<Value>&) { return Value(1); });
    EXPECT_EQ(lib::deepCopy(fn), fn);
    EXPECT_EQ(lib::deepCopy(Value("t")).asString(), "t");
    EXPECT_EQ(lib::deepCopy(Value(3)).asNumber(), 3);
    EXPECT_TRUE(lib::deepCopy(Value()).isNil());
    Value rec = Value::record({ { "fn", fn } });
    EXPECT_EQ(lib::deepCopy(rec).get("fn"), fn);
}

TEST(ValueText, NumbersUseTheShortestFormOfUpTo14Digits)
{
    struct Case {
        double n;
        const char* text;
    };
    // Fourteen significant digits hide the binary error of 0.1 and cut one third after fourteen
    // threes. 1e15 needs sixteen digits when written out, so it goes to exponent form.
    for (const Case& c : { Case { 15, "15" }, Case { 2.5, "2.5" }, Case { -3, "-3" }, Case { 0.1, "0.1" },
                           Case { 1.0 / 3, "0.33333333333333" }, Case { 1e15, "1e+15" } })
        EXPECT_EQ(lib::toText(Value(c.n)), c.text) << c.n;
    EXPECT_EQ(lib::toText(Value(true)), "true");
    EXPECT_EQ(lib::toText(Value()), "nil");
}

TEST(ValueJson, ListsAndRecordsGoBothWays)
{
    dev::Json j = dev::Json::parse(R"({"a":[1,2,"x"],"b":{"c":true},"d":1.5})");
    Value v = lib::fromJson(j);
    EXPECT_EQ(v.get("a").length(), 3u);
    // List positions count from 1, so the third element is at 3.
    EXPECT_EQ(v.get("a").get(3).asString(), "x");
    EXPECT_TRUE(v.get("b").get("c").asBool());
    EXPECT_EQ(lib::toJson(v), j);
}

TEST(ValueJson, CycleBecomesNullInsteadOfRecursingForever)
{
    Value t = Value::table();
    t.set("self", t);
    EXPECT_TRUE(lib::toJson(t)["self"].is_null());
    t.set("self", nullptr);
}

TEST(ValueDump, CycleEndsAtTheTablesIdentity)
{
    Value t = Value::table();
    t.set("self", t);
    const std::string text = lib::dump(t);
    EXPECT_EQ(text, "{ [\"self\"] = " + lib::identityText(t.asTable().get()) + ",} ");
    t.set("self", nullptr);
}

} // namespace

namespace {

// A list inside a list, `levels` deep, built by code rather than read.
Value nestedLists(std::size_t levels)
{
    Value top = Value::table();
    Value at = top;
    // Starts at 1 because top is already the first level: 3 levels add two tables below it. For 0
    // or 1 the result is one empty table.
    for (std::size_t i = 1; i < levels; ++i) {
        Value inner = Value::table();
        at.set(1, inner);
        at = inner;
    }
    return top;
}

// Counts containers along the first element of each, in a loop so that depth costs no stack.
// [[[]]] gives 3 and a plain number gives 0; an empty container is counted before the loop stops,
// as it has no first element to follow.
std::size_t jsonDepth(const dev::Json& json)
{
    std::size_t depth = 0;
    for (const dev::Json* at = &json; at->is_array() || at->is_object(); at = &*at->begin()) {
        ++depth;
        if (at->empty())
            break;
    }
    return depth;
}

TEST(DeepValues, AChainFarDeeperThanTheStackIsCopiedAndFreed)
{
    Value chain = nestedLists(200'000);
    Value copy = lib::deepCopy(chain);
    EXPECT_FALSE(copy == chain);
    EXPECT_TRUE(copy.get(1).get(1).isTable());
    // Drops the last reference to the outermost table, which releases the whole chain. Destructors
    // that called each other level by level would need 200,000 nested calls here.
    chain = Value();
    copy = Value();
}

TEST(DeepValues, ConversionsStopAtTheDepthBound)
{
    Value chain = nestedLists(100'000);
    const dev::Json json = lib::toJson(chain);
    EXPECT_EQ(jsonDepth(json), lib::kMaxValueDepth);
    // What toJson gives reads back, and reads back as deep as it was.
    auto parsed = dev::parseJson(dev::encodeJson(json));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(jsonDepth(lib::toJson(lib::fromJson(*parsed))), lib::kMaxValueDepth);
    // Allows 100 characters for each permitted level, far less than a dump of all 100,000 levels
    // would take.
    EXPECT_LT(lib::dump(chain).size(), 100 * lib::kMaxValueDepth);
}

} // namespace
