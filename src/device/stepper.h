#pragma once
// A stepper: a minus and a plus half that step a whole number within its limits. Holding
// a half repeats the step after repeatDelay, every repeatInterval, until the finger lifts.
#include "device/color.h"
#include "device/displayobject.h"
#include "device/eventloop.h"
#include "device/shapes.h"

#include <functional>

namespace dev {

struct StepperOptions {
    int value = 0;
    int minimum = 0;
    int maximum = 100;
    int step = 1;
    double width = 94;
    double height = 29;
    ColorPair fill { Color::grey(1), Color::grey(0.8) };  // a half at rest and while held
    Color outline { 0, 0.48, 1, 1 };                       // frame, divider and symbols
    Ms repeatDelay = 500;
    Ms repeatInterval = 100;
};

enum class StepperPhase { Increment, Decrement, MinLimit, MaxLimit };
const char* stepperPhaseName(StepperPhase phase);

class Stepper;

struct StepperEvent {
    StepperPhase phase = StepperPhase::Increment;
    int value = 0;
    Stepper* target = nullptr;
};

class Stepper final : public Widget {
public:
    using Handler = std::function<void(const StepperEvent&)>;

    static std::shared_ptr<Stepper> create(const StepperOptions& options);
    explicit Stepper(const StepperOptions& options);
    ~Stepper() override;
    const char* kindName() const override { return "stepper"; }

    int value() const { return m_value; }
    // Held within the limits; sends no event.
    void setValue(int value);
    // Told of every step, and of a press that meets a limit.
    void setOnPress(Handler handler) { m_onPress = std::move(handler); }

protected:
    bool handleTouch(const TouchEvent& event) override;
    void onRemoved() override;

private:
    void stepOnce();
    void scheduleRepeat(Ms after);
    void stopRepeat();
    void showHeld(int side);

    StepperOptions m_options;
    int m_value;
    std::shared_ptr<RoundedRect> m_frame;
    std::shared_ptr<Rectangle> m_halves[2];
    Handler m_onPress;
    int m_heldSide = 0;  // -1 minus, +1 plus, 0 none
    std::optional<int> m_touchId;
    TimerHandle m_repeat;
    EventLoop* m_timerLoop = nullptr;
};

} // namespace dev
