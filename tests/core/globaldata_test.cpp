/*
 * Checks the global state of the till as it is built, saved and loaded again through files in the
 * Documents folder. Each test runs on the AppFixture, whose files, clock, screen facts and console
 * stand in for the device. The queue tests write or corrupt a JSON file, load it and drain the
 * result to compare the order. The receipt tests do the same for the card receipt store, with the
 * clock set by hand so that ages are exact.
 */
#include "core/settings/globaldata.h"

#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "support/appfixture.h"

#include <gtest/gtest.h>

namespace {

using GlobalData = testsupport::AppFixture;

// Empties the queue it is given, since Dequeue is the only way it reads. A test that wants the
// entries again has to fill or load the queue anew.
std::vector<std::string> drain(Queue<std::string>& q)
{
    std::vector<std::string> out;
    while (auto e = q.Dequeue())
        out.push_back(*e);
    return out;
}

TEST_F(GlobalData, BuiltWithoutSettingsFileHoldsTheRowDefaultsAndFirstValues)
{
    NewGlobalData();
    EXPECT_EQ(Globals.nMaxPixelDrag, 48);
    // Both bar heights are derived from a font size times 1.8, so they are compared with the live
    // font fields and not with fixed numbers.
    EXPECT_DOUBLE_EQ(Globals.topBarHeight, Globals.nInfoAreaFontSize * 1.8);
    EXPECT_DOUBLE_EQ(Globals.totalBarHeight, Globals.nSaleFontSize * 1.8);
    EXPECT_EQ(Globals.finaliseKey1OutTotaliser, 0);
    EXPECT_TRUE(Globals.tapOnPhoneGratuity);
    EXPECT_FALSE(Globals.emailPassword);
    // The redirects are optional numbers, and a fresh build leaves them without a value, which is
    // not the same as holding 0.
    for (auto* kp : { &Globals.KP1Redirect, &Globals.KP6Redirect, &Globals.KP12Redirect })
        EXPECT_FALSE(*kp);
    EXPECT_TRUE(Globals.StatusKeys.empty());
    EXPECT_EQ(Globals.currencyDP, 2);
    EXPECT_EQ(Globals.nProtocolInUse, 3.3);
    EXPECT_EQ(Globals.nConsecutiveNumber, 1);
    EXPECT_EQ(Globals.eftPluginToUse, "eftplugins.reject_all");
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 0);
    EXPECT_EQ(Globals.PendingReceiptQueue.Length(), 0);
    EXPECT_FALSE(Globals.eftReceiptStore);
    EXPECT_EQ(Globals.InDrawerTotals[1], "Cash in Drawer");
    EXPECT_EQ(Globals.OutDrawerTotals[8], "In Drawer 8");
    ASSERT_EQ(Globals.printerTypes.size(), 6u);
    EXPECT_EQ(Globals.printerTypes[5].ID, 45);
    EXPECT_FALSE(Globals.printerTypes[2].statusRequest);
    EXPECT_EQ(Globals.EFTList.size(), 2u);
    EXPECT_EQ(Globals.allergenImage[13], "allergens/sulphur_dioxide_and_sulphites.png");
    EXPECT_EQ(Globals.currentOrientation, "portrait");
}

TEST_F(GlobalData, FaceUpAtCreationCountsAsPortrait)
{
    // Face up says nothing about which way the screen is turned, so portrait stands in for it. A
    // real orientation such as landscapeLeft is taken over unchanged.
    platform().screenMetrics().orientation = "faceUp";
    NewGlobalData();
    EXPECT_EQ(Globals.currentOrientation, "portrait");
    platform().screenMetrics().orientation = "landscapeLeft";
    NewGlobalData();
    EXPECT_EQ(Globals.currentOrientation, "landscapeLeft");
}

TEST_F(GlobalData, DefaultPluginSettingsHandlerShowsNothingForAPluginWithoutAScreen)
{
    configMenus::load();
    NewGlobalData();
    // With no settings file the plug-in is eftplugins.reject_all, and calling its handler must
    // leave the count of open dialogs at 0.
    Globals.CurrentMetaMenuHandler();
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
}

TEST_F(GlobalData, QueueSavedAfterTakingFromTheFrontReloadsInOrderFromZero)
{
    auto q = Queue<std::string>::New();
    for (const char* m : { "m0", "m1", "m2", "m3", "m4" })
        q.Enqueue(m);
    // Taking two entries moves the front from position 0 to 2 without renumbering the rest, which
    // is why the saved keys below start at 2.
    q.Dequeue();
    q.Dequeue();
    EXPECT_TRUE(Globals.SaveQueue(q, "pendingQueue.json"));
    auto saved = dev::parseJson(readDoc("pendingQueue.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (dev::Json { { "2", "m2" }, { "3", "m3" }, { "4", "m4" } }));
    auto loaded = Globals.LoadQueue("pendingQueue.json");
    // Loading renumbers: the saved positions 2, 3 and 4 become 0, 1 and 2, and only their order is
    // kept.
    EXPECT_EQ(loaded.first(), 0);
    EXPECT_EQ(loaded.last(), 2);
    EXPECT_EQ(drain(loaded), (std::vector<std::string> { "m2", "m3", "m4" }));
}

TEST_F(GlobalData, EntryPutBackAtTheFrontIsSavedAsMinusOneAndLoadsFirst)
{
    auto q = Queue<std::string>::New();
    // On a new queue the front entry lands at position -1, one before the first ordinary position
    // 0.
    q.EnqueueFront("retry");
    EXPECT_TRUE(Globals.SaveQueue(q, "q.json"));
    auto saved = dev::parseJson(readDoc("q.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (dev::Json { { "-1", "retry" } }));
    // The file lists position 0 before -1, so the right order can only come from sorting the keys
    // as numbers.
    ASSERT_TRUE(files().write(dev::Folder::Documents, "q.json", R"({"0":"later","-1":"retry"})"));
    auto loaded = Globals.LoadQueue("q.json");
    EXPECT_EQ(drain(loaded), (std::vector<std::string> { "retry", "later" }));
}

TEST_F(GlobalData, QueueFileFormsLoadInPositionOrder)
{
    struct Case {
        const char* file;
        std::vector<std::string> order;
    };
    // Keys sort by value: as text, 10 would come before 2 and 9. Nulls in a list are skipped
    // without leaving a gap, and text that is no JSON gives an empty queue.
    const Case cases[] = {
        { R"({"10":"c","9":"b","2":"a"})", { "a", "b", "c" } },
        { R"([null,"a",null,"b"])", { "a", "b" } },
        { "[]", {} },
        { "{}", {} },
        { "not json", {} },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(files().write(dev::Folder::Documents, "q.json", c.file));
        auto q = Globals.LoadQueue("q.json");
        EXPECT_EQ(drain(q), c.order) << c.file;
    }
    // A missing file is no failure: it gives an empty queue and a line on the console.
    auto missing = Globals.LoadQueue("none.json");
    EXPECT_EQ(missing.Length(), 0);
    EXPECT_NE(consoleIndexOf("No Queue file ?"), -1);
}

TEST_F(GlobalData, ADamagedQueueFileIsKeptAsideAndTheQueueInMemoryStays)
{
    // The nesting of a 200 KB file that once took the terminal down at every start.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // Besides broken JSON, these cover well-formed files with entries that may not be sent. An
    // entry has to be text, has to be a single line ended by carriage return and line feed, and
    // has to be a payment or a lock. One bad entry condemns the whole file, even where a good one
    // stands beside it.
    const std::string cases[] = { deep,
                                  R"({"0":"kept",)" + deep.substr(1),
                                  "not json",
                                  "42",
                                  R"({"x":"bad name","1":"kept"})",
                                  R"(["<CHECKPAYMENT>2</CHECKPAYMENT>\r\n",7])",
                                  R"(["<LOCKCHECK><UNLOCK/><TABLE>7</TABLE></LOCKCHECK>\r\n<SENDSALE/>\r\n"])",
                                  R"(["<SENDSALE/>\r\n"])",
                                  R"(["<CHECKPAYMENT>3</CHECKPAYMENT>"])" };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each round starts with one known message in memory, because drain emptied the queue in
        // the round before. A failed load has to leave exactly this message there.
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT>1</CHECKPAYMENT>\r\n");
        ASSERT_TRUE(files().write(dev::Folder::Documents, kPendingQueueFile, cases[i]));
        Globals.LoadPendingQueue();
        EXPECT_EQ(drain(Globals.PendingCommsQueue), (std::vector<std::string> { "<CHECKPAYMENT>1</CHECKPAYMENT>\r\n" }));
        EXPECT_FALSE(docExists(kPendingQueueFile));
        // The kept copies never overwrite each other. Case 0 ends in .damaged, case 1 in
        // .damaged.1, and so on up to .damaged.8.
        const std::string kept = std::string(kPendingQueueFile) + ".damaged" + (i ? "." + std::to_string(i) : "");
        EXPECT_EQ(readDoc(kept), cases[i]) << kept;
    }
    EXPECT_NE(consoleIndexOf("ERROR: message queue pendingQueue.json is nested deeper than 100 levels; it is kept as "
                             "pendingQueue.json.damaged"),
              -1);
    EXPECT_NE(consoleIndexOf("ERROR: message queue pendingQueue.json holds neither a list nor an object"), -1);
    EXPECT_NE(consoleIndexOf("ERROR: message queue pendingQueue.json holds an entry at a position that is no whole number"), -1);
    EXPECT_NE(consoleIndexOf("ERROR: message queue pendingQueue.json holds an entry that is not a message"), -1);
    EXPECT_NE(consoleIndexOf("ERROR: message queue pendingQueue.json holds a message that is not one line"), -1);
    EXPECT_NE(consoleIndexOf("ERROR: message queue pendingQueue.json holds a message that is neither a payment nor a lock"), -1);
    // A blank file holds nothing to keep.
    ASSERT_TRUE(files().write(dev::Folder::Documents, kPendingQueueFile, " \n"));
    // Blank text gives an empty queue as damage would, but the file stays where it is.
    EXPECT_EQ(Globals.LoadQueue(kPendingQueueFile).Length(), 0);
    EXPECT_TRUE(docExists(kPendingQueueFile));
}

TEST_F(GlobalData, EmptyQueueSavesAsAnEmptyList)
{
    Globals.PendingCommsQueue = Queue<std::string>::New();
    Globals.SavePendingQueue();
    // An empty queue is written as a list, although a queue with entries is written as an object
    // keyed by position.
    EXPECT_EQ(readDoc(kPendingQueueFile), "[]");
    // The entry is in memory only. A good file replaces the queue instead of adding to it, so the
    // entry is gone after the load.
    Globals.PendingCommsQueue.Enqueue("x");
    Globals.LoadPendingQueue();
    EXPECT_EQ(Globals.PendingCommsQueue.Length(), 0);
}

TEST_F(GlobalData, PendingQueueSurvivesASaveAndALoad)
{
    Globals.PendingCommsQueue.Enqueue("<CHECKPAYMENT>1</CHECKPAYMENT>\r\n");
    Globals.PendingCommsQueue.Enqueue("<LOCKCHECK>2</LOCKCHECK>\r\n");
    Globals.SavePendingQueue();
    // Swaps in a new queue, so what is drained below can only have come from the file.
    Globals.PendingCommsQueue = Queue<std::string>::New();
    Globals.LoadPendingQueue();
    EXPECT_EQ(drain(Globals.PendingCommsQueue),
              (std::vector<std::string> { "<CHECKPAYMENT>1</CHECKPAYMENT>\r\n", "<LOCKCHECK>2</LOCKCHECK>\r\n" }));
}

TEST_F(GlobalData, LoadDataTellsEmptyListsFromEmptyFiles)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, "a.json", "[]"));
    // An empty list is a value, whereas an empty, missing or unfinished file gives nullopt.
    // Callers can tell "nothing stored" from "stored as empty".
    EXPECT_EQ(Globals.LoadData("a.json"), dev::Json::array());
    ASSERT_TRUE(files().write(dev::Folder::Documents, "b.json", "[ ]"));
    EXPECT_EQ(Globals.LoadData("b.json"), dev::Json::array());
    ASSERT_TRUE(files().write(dev::Folder::Documents, "c.json", ""));
    EXPECT_EQ(Globals.LoadData("c.json"), std::nullopt);
    EXPECT_EQ(Globals.LoadData("missing.json"), std::nullopt);
    ASSERT_TRUE(files().write(dev::Folder::Documents, "d.json", "[1,"));
    EXPECT_EQ(Globals.LoadData("d.json"), std::nullopt);
    EXPECT_NE(consoleIndexOf("Decode failed at "), -1);
}

TEST_F(GlobalData, DocumentFileOfAbsentTextIsEmpty)
{
    (void)Globals.SaveDocumentFile(std::nullopt, "doc.txt");
    // Saving absent text still creates the file, so reading it gives an empty string. Only a file
    // that does not exist gives nullopt.
    EXPECT_EQ(Globals.LoadDocumentFile("doc.txt"), std::string());
    EXPECT_EQ(Globals.LoadDocumentFile("nothere.txt"), std::nullopt);
    (void)Globals.SaveDocumentFile("x", "../outside.txt");
    EXPECT_NE(consoleIndexOf("FILEERR:"), -1);
}

TEST_F(GlobalData, ReceiptWithoutPrintDataIsNotStored)
{
    // Label and print data are both required. With either one absent nothing is created, neither
    // the store in memory nor its file.
    Globals.AddToReceiptStore("TABLE12 £25.50 Mon 14:05", std::nullopt);
    Globals.AddToReceiptStore(std::nullopt, "text");
    EXPECT_FALSE(Globals.eftReceiptStore);
    EXPECT_FALSE(docExists(kReceiptStoreFile));
}

TEST_F(GlobalData, ReceiptsOlderThanADayAreDroppedAndTheFileRewritten)
{
    clock().setWallTime(2000000000);
    // A day is 86400 seconds. A receipt of exactly that age is kept, and one second more drops it.
    Globals.AddToReceiptStore("exactly a day", "A", 2000000000 - 86400);
    Globals.AddToReceiptStore("older", "B", 2000000000 - 86401);
    // Asking for the list is what removes the old receipts and rewrites the file. Adding them did
    // not filter by age.
    const auto& list = Globals.GetReceiptList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Label, "exactly a day");
    auto file = dev::parseJson(readDoc(kReceiptStoreFile));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 1u);
    EXPECT_EQ((*file)[0]["PrintData"], "A");
}

TEST_F(GlobalData, ListingReordersNewestFirstWithoutRewritingWhenNothingWasDropped)
{
    clock().setWallTime(2000000000);
    Globals.AddToReceiptStore("first", "one", 2000000000 - 100);
    Globals.AddToReceiptStore("second", "two", 2000000000 - 10);
    const std::string before = readDoc(kReceiptStoreFile);
    const auto& list = Globals.GetReceiptList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Label, "second");
    // Sorting newest first happens in memory only. The file is rewritten when a receipt is
    // dropped, not when the order alone changes.
    EXPECT_EQ(readDoc(kReceiptStoreFile), before);
    // Numbers count from 1 in the sorted list, so 1 is the newest receipt. Both 0 and 3 lie
    // outside a list of two and give nullopt.
    EXPECT_EQ(Globals.GetReceiptFromStore(1), "two");
    EXPECT_EQ(Globals.GetReceiptFromStore(2), "one");
    EXPECT_EQ(Globals.GetReceiptFromStore(3), std::nullopt);
    EXPECT_EQ(Globals.GetReceiptFromStore(0), std::nullopt);
}

TEST_F(GlobalData, ReceiptStoreSurvivesARestart)
{
    clock().setWallTime(2000000000);
    // Given no time, the receipt takes the clock's wall time, which the check on Time below relies
    // on.
    Globals.AddToReceiptStore("label", "print data");
    // Forgets the store in memory, as a restart would, so that the load has only the file to work
    // from.
    Globals.eftReceiptStore.reset();
    Globals.LoadReceiptStore();
    ASSERT_TRUE(Globals.eftReceiptStore);
    ASSERT_EQ(Globals.eftReceiptStore->size(), 1u);
    EXPECT_EQ((*Globals.eftReceiptStore)[0].Time, 2000000000);
    EXPECT_NE(consoleIndexOf("we have a receipt store"), -1);
}

TEST_F(GlobalData, DamagedReceiptStoreIsKeptAsideAndTheNextReceiptStartsANewOne)
{
    const std::string deep = "[" + std::string(100'000, '[') + std::string(100'000, ']') + "]";
    // Three kinds of damage: JSON that breaks off, lists nested far too deeply, and sound JSON
    // that is an object where a list belongs.
    for (const std::string& damaged : { std::string("[{\"Label\":"), deep, std::string(R"({"Label":"x"})") }) {
        ASSERT_TRUE(files().write(dev::Folder::Documents, kReceiptStoreFile, damaged));
        Globals.LoadReceiptStore();
        EXPECT_FALSE(Globals.eftReceiptStore);
        EXPECT_TRUE(Globals.GetReceiptList().empty());
        // The new file must hold this receipt alone. Its time of 5 is long past, but it stays
        // because the list is not asked for again before the file is read.
        Globals.AddToReceiptStore("new", "data", 5);
        auto file = dev::parseJson(readDoc(kReceiptStoreFile));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), 1u);
        // Clears the store so that the next round's check for an absent store is not answered by
        // this round's receipt.
        Globals.eftReceiptStore.reset();
    }
    EXPECT_EQ(readDoc(std::string(kReceiptStoreFile) + ".damaged"), "[{\"Label\":");
    EXPECT_EQ(readDoc(std::string(kReceiptStoreFile) + ".damaged.1"), deep);
    EXPECT_EQ(readDoc(std::string(kReceiptStoreFile) + ".damaged.2"), R"({"Label":"x"})");
    EXPECT_NE(consoleIndexOf("ERROR: card receipt store eftReceiptStore.json is nested deeper than 100 levels; it is kept as "
                             "eftReceiptStore.json.damaged.1"),
              -1);
}

TEST_F(GlobalData, EmptyReceiptStoreFileGivesAnEmptyStore)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, kReceiptStoreFile, "[]"));
    Globals.LoadReceiptStore();
    // An empty list still gives a store, only without receipts, unlike a damaged file, which
    // leaves the store absent.
    ASSERT_TRUE(Globals.eftReceiptStore);
    EXPECT_TRUE(Globals.eftReceiptStore->empty());
}

TEST_F(GlobalData, SwitchFromLegacySidebarShowsEveryButtonAndSavesTheSettings)
{
    Globals.showCashButton = false;
    // Both flags start as false so that the call has to set each of them. It also writes
    // GlobalSettings.xml itself, with no separate save.
    Globals.legacySideBars = false;
    Globals.SwitchFromLegacySidebar();
    EXPECT_TRUE(Globals.showCashButton);
    EXPECT_TRUE(Globals.legacySideBars);
    EXPECT_TRUE(docExists("GlobalSettings.xml"));
}

} // namespace
