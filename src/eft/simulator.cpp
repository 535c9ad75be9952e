#include "eft/scriptedPlugins.h"

#include "core/libdisplay.h"
#include "core/libtrace.h"
#include "device/button.h"
#include "device/platform.h"
#include "device/shapes.h"
#include "eft/eftTexts.h"

#include <cmath>
#include <ctime>

namespace eft::scripted {

namespace {

constexpr const char* kTag = "LOCALEFT";
constexpr double kBarHeight = 50;
constexpr const char* kReceiptParams = "01111100000000000000000000000000000000000";

double gratuityOf(const tSaleRequest& sale)
{
    return std::floor(sale.Amount * 0.1);
}

// The system's standard date-and-time form, in local time.
std::string dateTimeText(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[64];
    return std::strftime(text, sizeof text, "%c", &local) > 0 ? std::string(text) : std::string();
}

class Simulator final : public tScriptedPlugin, public std::enable_shared_from_this<Simulator> {
public:
    tPluginAnswer doEFTInit(const std::string&) override
    {
        lib::ScopedTrace trace("Simulator::doEFTInit", kTag);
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
        m_paymentRef = "EFTSIM" + std::to_string(static_cast<long long>(dev::platform().clock().wallTime()));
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
    }

    void removeCover()
    {
        if (m_cover)
            lib::destroyAndClear(m_cover);
    }

    void accept()
    {
        lib::ScopedTrace trace("Simulator::accept", kTag, lib::Value(m_sale.Amount));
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
        handlers().raiseLater(1, { "eftEvent", simulatorDeclineResult(m_sale, m_paymentRef) });
    }

    tSaleRequest m_sale;
    std::string m_paymentRef;
    std::shared_ptr<dev::Group> m_cover;
};

} // namespace

std::string simulatorAcceptResult(const tSaleRequest& sale, const std::string& paymentRef)
{
    lib::ScopedTrace trace("simulatorAcceptResult", kTag);
    const double gratuity = gratuityOf(sale);
    return joinFields({ "2", "1", numberField(sale.Amount), numberField(sale.CashBack), numberField(gratuity), "0",
                        "Auth: 012345", "0", "0", escapeField(paymentRef), "13",
                        numberField(sale.Amount + sale.CashBack + gratuity), "" });
}

std::string simulatorDeclineResult(const tSaleRequest& sale, const std::string& paymentRef)
{
    lib::ScopedTrace trace("simulatorDeclineResult", kTag);
    return joinFields({ "2", "0", numberField(sale.Amount), numberField(sale.CashBack), numberField(sale.Gratuity),
                        "0", "Declined", "0", "0", escapeField(paymentRef), "13", "0", "" });
}

std::string simulatorReceipt(const tSaleRequest& sale, const std::string& paymentRef, std::time_t when)
{
    lib::ScopedTrace trace("simulatorReceipt", kTag);
    std::string text = std::string(kReceiptParams) + "\n";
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
    return std::make_shared<Simulator>();
}

} // namespace eft::scripted
