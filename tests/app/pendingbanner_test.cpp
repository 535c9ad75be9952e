// The pending banner says what waits for the till, by kind: one card payment and the
// release of its table are one payment and one release, never "2 payments", and the words
// stay clear of the banner's button however many kinds wait.
#include "comms/communications.h"
#include "orderscreen/orderscreen_support.h"

namespace {

using namespace ostest;

// One queue content and the exact banner text it must give. The name also becomes the test's name,
// so it may hold letters, digits and underscores but no blanks.
struct WaitingCase {
    const char* name;
    std::vector<std::string> queued;
    const char* words;
};
// GoogleTest finds this function by the argument's type and prints the name for a failing case
// instead of the bytes of the struct.
void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

// Builds the message with the comms module's own generator, so the banner is tested against the
// real wire form. The reference follows from the table: "12" gives "REF-12".
std::string payment(const std::string& table)
{
    return comms::GenerateCheckPaymentXML(910, 1, std::nullopt, std::nullopt, false, std::nullopt, table, "REF-" + table);
}

// The words depend on the kind of each message, on singular or plural and on how the parts are
// joined. An empty queue gives an empty text, and a lock request counts as another message, not as
// a release. The layout test below picks "every_kind" by its index 4, so a new case belongs at the
// end.
const WaitingCase kWaiting[] = {
    { "nothing", {}, "" },
    { "a_card_payment_and_its_unlock", { payment("12"), comms::unlockTableXML("12", "TABLE") },
      "1 payment and 1 table release waiting to be sent" },
    { "three_payments", { payment("1"), payment("2"), payment("3") }, "3 payments waiting to be sent" },
    { "a_lost_unlock_alone", { comms::unlockTableXML("7", "TABLE") }, "1 table release waiting to be sent" },
    { "every_kind",
      { payment("1"), payment("2"), comms::unlockTableXML("1", "TABLE"), comms::unlockTableXML("1001", "CHECK"),
        comms::unlockTableXML("1002", "CHECK"), "<SENDSALE/>\r\n" },
      "2 payments, 1 table release, 2 check releases and 1 other message waiting to be sent" },
    { "a_lock_is_no_release", { comms::lockTableXML("4", "TABLE") }, "1 other message waiting to be sent" },
};

// Gives each case an empty queue and puts the earlier one back afterwards, because the queue lives
// in Globals and would otherwise carry its messages into the next test.
class PendingWords : public ::testing::TestWithParam<WaitingCase> {
protected:
    void SetUp() override
    {
        saved = Globals.PendingCommsQueue;
        Globals.PendingCommsQueue = Queue<std::string>::New();
    }
    void TearDown() override { Globals.PendingCommsQueue = saved; }
    Queue<std::string> saved;
};

TEST_P(PendingWords, SayWhatWaitsByKind)
{
    for (const auto& m : GetParam().queued)
        Globals.PendingCommsQueue.Enqueue(m);
    EXPECT_EQ(comms::pendingBannerText(), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Queues, PendingWords, ::testing::ValuesIn(kWaiting),
                         [](const auto& info) { return std::string(info.param.name); });

class PendingBannerWords : public OrderScreenTest {
protected:
    // Looks the part up by name in the banner that stands now. The result is null when there is no
    // banner or no such part, and it does not outlive a rebuild of the banner.
    dev::DisplayObject* part(const char* name)
    {
        auto* banner = dynamic_cast<dev::Group*>(pendingBanner.get());
        return banner ? banner->findByName(name) : nullptr;
    }
};

TEST_P(PendingBannerWords, ShowWhatWaitsClearOfTheButton)
{
    s.loadProgramming();
    // Six messages of four kinds give the longest line in the table, so this is the case most
    // likely to run into the button.
    for (const auto& m : kWaiting[4].queued)
        Globals.PendingCommsQueue.Enqueue(m);
    addPendingSalesButton();
    auto* text = dynamic_cast<dev::Text*>(part("pendingText"));
    dev::DisplayObject* button = part("pendingButton");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(text->text(), kWaiting[4].words);
    const dev::Rect words = text->contentBounds();
    const dev::Rect key = button->contentBounds();
    EXPECT_LE(words.x + words.width, key.x) << "the words end before the button";
    EXPECT_GE(words.y, pendingBanner->contentBounds().y) << "and stay inside the banner";
    // Half a unit is allowed for rounding in the text's measured height.
    EXPECT_LE(words.y + words.height, pendingBanner->contentBounds().y + kPendingBannerHeight + 0.5);
    s.snapshot("pending-banner-every-kind-" + describe(GetParam()));

    // The six messages must go first, or the next text would count them together with the payment
    // and release queued below.
    while (Globals.PendingCommsQueue.Length() > 0)
        Globals.PendingCommsQueue.Dequeue();
    Globals.PendingCommsQueue.Enqueue(payment("12"));
    Globals.PendingCommsQueue.Enqueue(comms::unlockTableXML("12", "TABLE"));
    addPendingSalesButton();
    // The text is looked up again, because the call above may have built a new banner and the old
    // pointer would then refer to the one before it.
    text = dynamic_cast<dev::Text*>(part("pendingText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "1 payment and 1 table release waiting to be sent");
    s.snapshot("pending-banner-payment-and-release-" + describe(GetParam()));
    while (Globals.PendingCommsQueue.Length() > 0)
        Globals.PendingCommsQueue.Dequeue();
    // With the queue empty this call takes the banner down again.
    addPendingSalesButton();
}

INSTANTIATE_TEST_SUITE_P(Looks, PendingBannerWords, ::testing::ValuesIn(kAllCases), caseName);

} // namespace
