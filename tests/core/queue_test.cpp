/*
 * Runs string queues through adding, jumping ahead and taking, and checks both the entries and the
 * integer positions they sit at. A new queue has first 0 and last -1. Enqueue puts an entry after
 * the last position and EnqueueFront before the first, so positions may be negative; Dequeue takes
 * from the front and moves first up without renumbering the rest. GetList exposes the same map
 * that these calls work on.
 */
#include "core/lib/queue.h"

#include "support/appfixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using QueueTest = testsupport::AppFixture;

std::vector<long long> keysOf(const Queue<std::string>::Map& map)
{
    std::vector<long long> keys;
    for (const auto& [k, v] : map)
        keys.push_back(k);
    return keys;
}

TEST_F(QueueTest, NewQueueIsEmptyAndSaysSoWhenListed)
{
    auto q = Queue<std::string>::New();
    EXPECT_EQ(q.Length(), 0);
    EXPECT_EQ(q.Dequeue(), std::nullopt);
    // Listing an empty queue still gives a map, and also writes a notice to the console.
    auto list = q.GetList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    EXPECT_NE(consoleIndexOf("Queue empty"), -1);
}

TEST_F(QueueTest, EnqueueFrontJumpsAheadOfEverythingQueued)
{
    auto q = Queue<std::string>::New();
    q.Enqueue("a");
    q.Enqueue("b");
    q.EnqueueFront("c");
    std::vector<std::string> taken;
    std::vector<long long> lengths { q.Length() };
    while (auto e = q.Dequeue()) {
        taken.push_back(*e);
        lengths.push_back(q.Length());
    }
    EXPECT_EQ(taken, (std::vector<std::string> { "c", "a", "b" }));
    EXPECT_EQ(lengths, (std::vector<long long> { 3, 2, 1, 0 }));
}

TEST_F(QueueTest, EnqueueFrontOnNewQueueTakesPositionMinusOne)
{
    auto q = Queue<std::string>::New();
    q.EnqueueFront("x");
    EXPECT_EQ(q.Length(), 1);
    // The first position was 0, so jumping ahead takes -1.
    EXPECT_EQ(keysOf(*q.GetList()), (std::vector<long long> { -1 }));
}

TEST_F(QueueTest, DequeueAdvancesTheFrontAndFreesItsSlot)
{
    auto q = Queue<std::string>::New();
    for (const char* e : { "p0", "p1", "p2", "p3", "p4" })
        q.Enqueue(e);
    q.Dequeue();
    q.Dequeue();
    EXPECT_EQ(keysOf(*q.GetList()), (std::vector<long long> { 2, 3, 4 }));
    EXPECT_EQ(q.first(), 2);
    EXPECT_EQ(q.last(), 4);
}

TEST_F(QueueTest, DequeueOnEmptyQueueMovesNoPosition)
{
    auto q = Queue<std::string>::New();
    q.Enqueue("a");
    // After this, first is 1 and last is 0. Another Dequeue that moved first again would make the
    // length negative.
    q.Dequeue();
    const auto first = q.first();
    const auto last = q.last();
    EXPECT_EQ(q.Dequeue(), std::nullopt);
    EXPECT_EQ(q.first(), first);
    EXPECT_EQ(q.last(), last);
    EXPECT_EQ(q.Length(), 0);
}

TEST_F(QueueTest, GetListIsTheQueuesOwnMapNotACopy)
{
    auto q = Queue<std::string>::New();
    q.Enqueue("a");
    auto list = q.GetList();
    (*list)[0] = "changed";
    EXPECT_EQ(q.Dequeue(), "changed");
}

TEST_F(QueueTest, CopiedQueueKeepsItsOwnEntries)
{
    auto q = Queue<std::string>::New();
    q.Enqueue("a");
    Queue<std::string> copy = q;
    copy.Dequeue();
    EXPECT_EQ(q.Length(), 1);
    EXPECT_EQ(q.Dequeue(), "a");
}

TEST_F(QueueTest, DumpShowsPositionsAndEntries)
{
    auto q = Queue<std::string>::New();
    // An empty queue shows no _queue part, just its two positions.
    EXPECT_EQ(q.dump(), "{ [\"_first\"] = 0,[\"_last\"] = -1,} ");
    q.Enqueue("a");
    q.EnqueueFront("b");
    EXPECT_EQ(q.dump(), "{ [\"_first\"] = -1,[\"_last\"] = 0,[\"_queue\"] = { [-1] = b,[0] = a,} ,} ");
    const lib::Value record = lib::Value::record({ { "n", 1 }, { "t", "x" } });
    EXPECT_EQ(Queue<std::string>::dump(record), "{ [\"n\"] = 1,[\"t\"] = x,} ");
    EXPECT_EQ(Queue<std::string>::dump(lib::Value(2.5)), "2.5");
}

} // namespace
