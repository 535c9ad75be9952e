/*
 * Answers a card sale from a tap on a full-screen cover instead of from a card terminal. startSale
 * takes a fresh payment reference and puts up the cover; a tap on one of its two bars takes it
 * down and sends the result through the handler list, followed by a receipt if the sale was
 * accepted. A resize rebuilds the cover for the same sale and reference. References come from a
 * counter kept in a JSON file, with a copy in memory that carries the count on while the file
 * cannot be written. The result and receipt texts are built by free functions from the sale and
 * reference they are given.
 */
#include "eft/scriptedPlugins.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/lib/libtrace.h"
#include "core/settings/globaldata.h"
#include "device/button.h"
#include "device/platform.h"
#include "device/shapes.h"
#include "eft/eftTexts.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>

namespace eft::scripted {

namespace {

constexpr const char* kTag = "LOCALEFT";
constexpr double kBarHeight = 50;
constexpr const char* kReceiptParams = "01111100000000000000000000000000000000000";

double gratuityOf(const tSaleRequest& sale)
{
    // A tenth of the amount, rounded down to a whole minor unit: 1999 gives 199. The gratuity in
    // the request plays no part.
    return std::floor(sale.Amount * 0.1);
}

// The system's standard date-and-time form, in local time.
std::string dateTimeText(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[64];
    // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified,
    // so an empty string is returned instead.
    return std::strftime(text, sizeof text, "%c", &local) > 0 ? std::string(text) : std::string();
}

// ---- the payment reference ----

constexpr std::size_t kTerminalTagLength = 6;
constexpr const char* kTagAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The terminal's tag and the number its next reference will carry; the number counts for that tag
// alone.
struct tReferenceCounter {
    std::string terminal;
    long long next = 1;
};

// Set only while the file does not take the new count: the next reference still moves on.
std::optional<tReferenceCounter>& issuedInThisRun()
{
    static std::optional<tReferenceCounter> issued;
    return issued;
}

bool isTerminalTag(const std::string& tag)
{
    // Exactly six characters, digits or capitals; a lower-case letter or an empty tag fails.
    return tag.size() == kTerminalTagLength
           && tag.find_first_not_of(kTagAlphabet) == std::string::npos;
}

// A new name for this terminal. The random device alone may repeat on some platforms, so
// the device's id, the terminal's name and the time go into it too: two terminals that
// share a name or a copied documents folder still differ.
std::string newTerminalTag()
{
    lib::ScopedTrace trace("newTerminalTag", kTag);
    // A running 64-bit hash; the multiplications may overflow, which for an unsigned type simply
    // wraps.
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](std::string_view text) {
        for (unsigned char c : text) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        // Closes each text with a byte that UTF-8 never contains, so "ab" then "c" hashes
        // differently from "a" then "bc".
        h ^= 0xFF;
        h *= 1099511628211ULL;
    };
    std::random_device random;
    mix(std::to_string(random()) + "." + std::to_string(random()));
    if (dev::hasPlatform()) {
        mix(dev::platform().info().deviceId);
        mix(std::to_string(dev::platform().clock().wallTime()));
    }
    mix(Globals.szMachineName);
    mix(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string tag;
    for (std::size_t i = 0; i < kTerminalTagLength; ++i) {
        // Takes base-36 digits from the low end of the hash; 36 is the length of kTagAlphabet and
        // must change with it. Six of them give about 2.18 thousand million possible tags.
        tag += kTagAlphabet[h % 36];
        h /= 36;
    }
    return tag;
}

std::optional<tReferenceCounter> counterFromFile()
{
    lib::ScopedTrace trace("counterFromFile", kTag);
    // A missing file is the normal first run and is passed over quietly, unlike one that parses
    // but holds no usable counter.
    if (!lib::doesFileExist(kSimulatorReferenceFile))
        return std::nullopt;
    const std::optional<dev::Json> data = lib::readJsonFile(kSimulatorReferenceFile);
    if (!data)
        return std::nullopt;
    // The order of the tests counts: each value is read only after its key and type are known to
    // be right. A count below 1 is refused as well.
    const bool whole = data->is_object() && data->contains("terminal") && (*data)["terminal"].is_string()
                       && data->contains("next") && (*data)["next"].is_number_integer()
                       && isTerminalTag((*data)["terminal"].get<std::string>()) && (*data)["next"].get<long long>() >= 1;
    if (!whole) {
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "card simulator's reference counter",
                               .fileName = kSimulatorReferenceFile, .suffix = ".damaged", .why = "holds no counter",
                               .goesOn = "the simulator names this terminal anew", .how = dev::KeepBy::Moving });
        return std::nullopt;
    }
    return tReferenceCounter { (*data)["terminal"].get<std::string>(), (*data)["next"].get<long long>() };
}

// Holds one sale at a time: m_sale and m_paymentRef describe the sale on the cover, and they
// outlive a rebuild of it. m_screen and m_resizeListener are set and cleared together with
// m_cover.
class Simulator final : public tScriptedPlugin, public std::enable_shared_from_this<Simulator> {
public:
    tPluginAnswer doEFTInit(const std::string&) override
    {
        lib::ScopedTrace trace("Simulator::doEFTInit", kTag);
        // The true return only says the init was taken; the answer itself follows as an event a
        // millisecond later.
        handlers().raiseLater(1, { "eftInitEvent", "1|1|0|0|0|0|Whoop" });
        return { true, {} };
    }

protected:
    void startSale(const tSaleRequest& sale) override
    {
        lib::ScopedTrace trace("Simulator::startSale", kTag, lib::Value(sale.Amount));
        // A second sale replaces the screen of the first, which then answers nothing.
        removeCover();
        m_sale = sale;
        // Drawn once for each sale, before the outcome is known, so a declined or replaced sale
        // uses up a number too. showCover must not draw one, since it also runs on a resize.
        m_paymentRef = nextSimulatorReference();
        showCover();
    }

private:
    void showCover()
    {
        lib::ScopedTrace trace("Simulator::showCover", kTag);
        dev::Group* stage = lib::stage();
        if (!stage)
            return;
        const dev::Rect area = lib::visibleArea();
        auto cover = dev::Group::create();
        cover->setName(kCoverName);

        auto sheet = dev::Rectangle::create(area.width, area.height);
        sheet->setAnchor(0, 0);
        sheet->setPosition(area.x, area.y);
        sheet->setFill(dev::Color::grey(1));
        // Nothing below the pretend terminal may react while it shows.
        sheet->addTouchListener([](const dev::TouchEvent&) { return true; });
        sheet->addTapListener([](const dev::TapEvent&) { return true; });
        cover->insert(sheet);

        // The bars hang from the middle of the visible area. With a height of 480 from 0 the
        // middle is 240, the accept bar covers 260 to 310 and the decline bar 330 to 380.
        const double middle = area.y + area.height / 2;
        auto title = dev::Text::create("SIMEFT", dev::Font { .size = 28, .bold = true });
        title->setName(kTitleName);
        title->setColor(dev::Color::grey(0));
        lib::centreOn(*title, { area.x + area.width / 2, area.y + area.height * 0.25 });
        cover->insert(title);

        auto amount = dev::Text::create(numberField(m_sale.Amount), dev::Font { .size = 22 });
        amount->setName(kAmountName);
        amount->setColor(dev::Color::grey(0));
        lib::centreOn(*amount, { area.x + area.width / 2, area.y + area.height * 0.25 + 44 });
        cover->insert(amount);

        // The bars and the resize listener hold the plug-in weakly, so a cover on the screen does
        // not keep it alive and a tap after its end does nothing.
        std::weak_ptr<Simulator> self = weak_from_this();
        auto bar = [&](const char* name, dev::Color normal, dev::Color pressed, double y, void (Simulator::*act)()) {
            auto button = dev::Button::create({ .label = "", .width = area.width, .height = kBarHeight,
                                                .fillColor = { normal, pressed } });
            button->setName(name);
            button->setAnchor(0, 0);
            button->setPosition(area.x, y);
            button->setOnRelease([self, act](const dev::ButtonEvent&) {
                if (auto sim = self.lock())
                    ((*sim).*act)();
            });
            cover->insert(button);
        };
        bar(kAcceptBarName, dev::Color { 0, 0.7, 0, 1 }, dev::Color { 0, 0.5, 0, 1 }, middle + 20, &Simulator::accept);
        bar(kDeclineBarName, dev::Color { 0.85, 0, 0, 1 }, dev::Color { 0.6, 0, 0, 1 }, middle + 20 + kBarHeight + 20,
            &Simulator::decline);

        stage->insert(cover);
        m_cover = cover;
        // A turn or a new window size builds the screen again, so its bars stay in reach.
        m_screen = &dev::screen();
        m_resizeListener = m_screen->addResizeListener([self](const dev::ResizeEvent&) {
            if (auto sim = self.lock()) {
                sim->removeCover();
                sim->showCover();
            }
        });
    }

    void removeCover()
    {
        // The listener is removed only from the screen it was added to. Comparing addresses first
        // avoids a call through m_screen when another screen has taken its place.
        if (m_resizeListener && dev::hasPlatform() && &dev::screen() == m_screen)
            m_screen->removeListener(*m_resizeListener);
        m_resizeListener.reset();
        m_screen = nullptr;
        if (m_cover)
            lib::destroyAndClear(m_cover);
    }

    void accept()
    {
        lib::ScopedTrace trace("Simulator::accept", kTag, lib::Value(m_sale.Amount));
        // Copies, because raise runs the handlers at once and one of them may start another sale,
        // which overwrites both members. The receipt must carry the same amounts and reference as
        // the result.
        const tSaleRequest sale = m_sale;
        const std::string ref = m_paymentRef;
        // The result first, from the touch itself; the receipt after it.
        handlers().raise({ "eftEvent", simulatorAcceptResult(sale, ref) });
        removeCover();
        handlers().raiseLater(1, { "eftEvent", simulatorReceipt(sale, ref, dev::platform().clock().wallTime()) });
    }

    void decline()
    {
        lib::ScopedTrace trace("Simulator::decline", kTag, lib::Value(m_sale.Amount));
        removeCover();
        // The text is built now and only its delivery waits, so a sale started in between cannot
        // change it.
        handlers().raiseLater(1, { "eftEvent", simulatorDeclineResult(m_sale, m_paymentRef) });
    }

    tSaleRequest m_sale;
    std::string m_paymentRef;
    std::shared_ptr<dev::Group> m_cover;
    dev::Screen* m_screen = nullptr;
    std::optional<dev::ListenerId> m_resizeListener;
};

} // namespace

std::string nextSimulatorReference()
{
    lib::ScopedTrace trace("nextSimulatorReference", kTag);
    // A missing or damaged file gives a new terminal name, so a count that starts again at
    // 1 cannot repeat a reference sent before.
    tReferenceCounter counter = counterFromFile().value_or(tReferenceCounter { newTerminalTag(), 1 });
    const auto& issued = issuedInThisRun();
    // After a failed save the file still offers the old number. If it says 12 and 12 was issued
    // unsaved, memory holds 13 and wins. A different tag in the file has its own sequence, so the
    // count in memory does not apply to it.
    if (issued && issued->terminal == counter.terminal && issued->next > counter.next)
        counter.next = issued->next;
    const long long number = counter.next;
    // The count is on disk before the reference is used: a stop at any instant may skip a
    // number, never repeat one.
    if (lib::saveJsonFile(dev::Json { { "terminal", counter.terminal }, { "next", number + 1 } }, kSimulatorReferenceFile)) {
        // The file now holds the newest count, so the copy in memory is no longer needed.
        issuedInThisRun().reset();
    } else {
        lib::print("card simulator: the reference counter was not written; it moves on in memory");
        issuedInThisRun() = tReferenceCounter { counter.terminal, number + 1 };
    }
    char digits[24];
    // At least six digits, at most ten: 7 becomes "000007". With "EFTSIM" and the six-character
    // tag this keeps the reference within 22 characters.
    std::snprintf(digits, sizeof digits, "%06lld", number % 10000000000LL);
    return "EFTSIM" + counter.terminal + digits;
}

std::string simulatorAcceptResult(const tSaleRequest& sale, const std::string& paymentRef)
{
    lib::ScopedTrace trace("simulatorAcceptResult", kTag);
    const double gratuity = gratuityOf(sale);
    // The total near the end adds all three parts: 1999 with a cashback of 500 and the gratuity of
    // 199 gives 2698.
    return joinFields({ "2", "1", numberField(sale.Amount), numberField(sale.CashBack), numberField(gratuity), "0",
                        "Auth: 012345", "0", "0", escapeField(paymentRef), "13",
                        numberField(sale.Amount + sale.CashBack + gratuity), "" });
}

std::string simulatorDeclineResult(const tSaleRequest& sale, const std::string& paymentRef)
{
    lib::ScopedTrace trace("simulatorDeclineResult", kTag);
    // Unlike an accepted sale, this returns the gratuity of the request and a total of 0.
    return joinFields({ "2", "0", numberField(sale.Amount), numberField(sale.CashBack), numberField(sale.Gratuity),
                        "0", "Declined", "0", "0", escapeField(paymentRef), "13", "0", "" });
}

std::string simulatorReceipt(const tSaleRequest& sale, const std::string& paymentRef, std::time_t when)
{
    lib::ScopedTrace trace("simulatorReceipt", kTag);
    std::string text = std::string(kReceiptParams) + "\n";
    // Each entry has to be a std::string, because the list's type is deduced from its entries and
    // a bare literal among them would not compile. The gratuity is worked out again by gratuityOf,
    // so it agrees with the accept result.
    for (const std::string& line : {
             std::string("Varnoy card simulator"),
             std::string("Your sale was authorised"),
             std::string("Auth: 012345"),
             "Authorised Amount:" + numberField(sale.Amount),
             "CashBack Amount  :" + numberField(sale.CashBack),
             "Gratuity Amount  :" + numberField(gratuityOf(sale)),
             "TX:" + paymentRef,
             dateTimeText(when),
             std::string("* THIS IS A DEMO *"),
         })
        text += line + "\n";
    return joinFields({ "1", escapeField(text) });
}

std::shared_ptr<tEftPlugin> makeSimulator()
{
    lib::ScopedTrace trace("makeSimulator", kTag);
    // It has to be owned by a shared_ptr: otherwise weak_from_this yields an empty pointer and the
    // bars do nothing.
    return std::make_shared<Simulator>();
}

} // namespace eft::scripted
