/*
 * Checks who a ListenerList calls, in what order, and what notify returns under its two dispatch
 * rules. In the table test a case becomes a set of listeners that write one-letter names into a
 * shared string, so an order of calls is compared as plain text, once for a first dispatch and
 * once for a second. Listeners may change the list while it is calling them, and the second
 * dispatch shows what that change left behind. The later tests cover argument passing, ids and a
 * list destroyed during its own dispatch.
 */
#include "device/listeners.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using dev::Dispatch;
using dev::ListenerId;
using List = dev::ListenerList<std::function<bool(int)>>;

// What a listener does to the list during its call, before it answers.
enum class Act { None, RemoveSelf, RemoveNext, AddOne, Clear };

// Names must differ within a case, since they are the keys under which addListeners files the ids.
struct ListenerCase {
    char name;
    bool consumes;
    Act act = Act::None;
};

struct Case {
    const char* what;
    Dispatch rule;
    std::vector<ListenerCase> listeners;
    std::string first;  // the listeners called, in order, by the first dispatch
    bool consumed;      // what the first dispatch returned
    std::string second; // the listeners called by a second dispatch
};

// Adds the listeners of the case, each writing its name to calls when called.
void addListeners(List& list, const std::vector<ListenerCase>& cases, std::string& calls)
{
    // A listener learns its id only after add has returned, so the ids go into a map that is read
    // at call time. The closures share ownership of it because they are called after this function
    // has ended.
    auto ids = std::make_shared<std::map<char, ListenerId>>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ListenerCase entry = cases[i];
        // The last listener has no next one. Giving it RemoveNext would make ids->at throw, as no
        // id is filed under the null character.
        const char next = i + 1 < cases.size() ? cases[i + 1].name : '\0';
        (*ids)[entry.name] = list.add([&list, &calls, ids, entry, next](int) {
            calls += entry.name;
            switch (entry.act) {
            case Act::None: break;
            case Act::RemoveSelf: list.remove(ids->at(entry.name)); break;
            case Act::RemoveNext: list.remove(ids->at(next)); break;
            // The added listener is called from the following dispatch on. With "a" adding one per
            // dispatch, the second gives "abn" and not "abnn": the one added during the second has
            // yet to get its turn.
            case Act::AddOne: list.add([&calls](int) { calls += 'n'; return false; }); break;
            case Act::Clear: list.clear(); break;
            }
            // This reads a capture of the running closure, possibly after the listener has removed
            // itself or cleared the list. The list therefore has to keep a callable alive until
            // its call returns.
            return entry.consumes;
        });
    }
}

TEST(ListenerList, EachRuleDecidesWhoIsCalledAndChangesDuringADispatchApplyFromTheNextTurn)
{
    // In the RemoveNext cases "a" removes "b", which would have consumed, so "c" is still reached
    // and the result is false. In the second dispatch "a" removes the same id again, which must do
    // no harm.
    const Case cases[] = {
        { "nobody listens", Dispatch::UntilConsumed, {}, "", false, "" },
        { "nobody listens", Dispatch::All, {}, "", false, "" },
        { "nobody consumes", Dispatch::UntilConsumed, { { 'a', false }, { 'b', false } }, "ab", false, "ab" },
        { "nobody consumes", Dispatch::All, { { 'a', false }, { 'b', false } }, "ab", false, "ab" },
        { "the first consumer ends it", Dispatch::UntilConsumed, { { 'a', false }, { 'b', true }, { 'c', true } }, "ab",
          true, "ab" },
        { "everyone is told", Dispatch::All, { { 'a', true }, { 'b', false }, { 'c', true } }, "abc", true, "abc" },
        { "a removed later one is skipped", Dispatch::UntilConsumed,
          { { 'a', false, Act::RemoveNext }, { 'b', true }, { 'c', false } }, "ac", false, "ac" },
        { "a removed later one is skipped", Dispatch::All, { { 'a', false, Act::RemoveNext }, { 'b', true }, { 'c', false } },
          "ac", false, "ac" },
        { "a consumer removing the next", Dispatch::UntilConsumed, { { 'a', true, Act::RemoveNext }, { 'b', false } }, "a",
          true, "a" },
        { "removing itself", Dispatch::All, { { 'a', false, Act::RemoveSelf }, { 'b', false } }, "ab", false, "b" },
        { "removing itself", Dispatch::UntilConsumed, { { 'a', true, Act::RemoveSelf }, { 'b', false } }, "a", true, "b" },
        { "one added is called next time", Dispatch::All, { { 'a', false, Act::AddOne }, { 'b', false } }, "ab", false,
          "abn" },
        { "one added is called next time", Dispatch::UntilConsumed, { { 'a', false, Act::AddOne }, { 'b', false } }, "ab",
          false, "abn" },
        { "a cleared list calls no one further", Dispatch::All, { { 'a', true, Act::Clear }, { 'b', false } }, "a", true,
          "" },
        { "a cleared list calls no one further", Dispatch::UntilConsumed, { { 'a', false, Act::Clear }, { 'b', true } }, "a",
          false, "" },
    };
    for (const Case& c : cases) {
        List list { c.rule };
        std::string calls;
        addListeners(list, c.listeners, calls);
        EXPECT_EQ(list.notify(7), c.consumed) << c.what;
        EXPECT_EQ(calls, c.first) << c.what;
        // Emptied so that the second comparison sees the second dispatch alone.
        calls.clear();
        list.notify(7);
        EXPECT_EQ(calls, c.second) << c.what;
    }
}

// A void listener has no answer to give, so notify reports false however many were called.
TEST(ListenerList, ListenersGetTheArgumentsAndThoseReturningNothingNeverConsume)
{
    dev::ListenerList<std::function<void(const std::string&, int)>> changed { Dispatch::All };
    std::vector<std::string> got;
    changed.add([&](const std::string& what, int n) { got.push_back(what + std::to_string(n)); });
    changed.add([&](const std::string& what, int) { got.push_back(what); });
    EXPECT_FALSE(changed.notify(std::string("sale "), 2));
    EXPECT_EQ(got, (std::vector<std::string> { "sale 2", "sale " }));

    // A caller that makes each call itself still gets the rule.
    List first { Dispatch::UntilConsumed };
    first.add([](int n) { return n > 0; });
    first.add([](int) { return true; });
    int calls = 0;
    // The caller's function receives the listener and its return value counts as the answer. The
    // first listener gives 1 > 0, which consumes, so the second is not reached and calls stays at
    // 1.
    EXPECT_TRUE(first.notifyEach([&](const std::function<bool(int)>& fn) {
        ++calls;
        return fn(1);
    }));
    EXPECT_EQ(calls, 1);
}

TEST(ListenerList, IdsAreUniqueAcrossListsAndRemovedOnlyOnce)
{
    List one { Dispatch::All }, other { Dispatch::All };
    const ListenerId a = one.add([](int) { return false; });
    const ListenerId b = other.add([](int) { return false; });
    EXPECT_NE(a, b);
    // An id from another list must not match here. If lists numbered their listeners separately, a
    // and b could be equal and this would remove the wrong one.
    EXPECT_FALSE(one.remove(b));
    EXPECT_TRUE(one.contains(a));
    EXPECT_TRUE(one.remove(a));
    EXPECT_FALSE(one.remove(a));
    EXPECT_TRUE(one.empty());
    EXPECT_EQ(other.size(), 1u);
}

TEST(ListenerList, AListDestroyedByItsListenerCallsNoOneFurther)
{
    for (const Dispatch rule : { Dispatch::UntilConsumed, Dispatch::All }) {
        auto list = std::make_unique<List>(rule);
        std::string calls;
        // The name is written before the reset, because the reset destroys the list that holds
        // this closure. After it, notify must stop without going back to the list, under either
        // rule.
        list->add([&](int) { calls += 'a'; list.reset(); return false; });
        list->add([&](int) { calls += 'b'; return false; });
        EXPECT_FALSE(list->notify(1));
        EXPECT_EQ(calls, "a");
        EXPECT_FALSE(list);
    }
}

} // namespace
