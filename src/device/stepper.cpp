/*
 * Turns a touch on either half into steps of the value, one at the press and more from a timer
 * while the finger stays down. handleTouch accepts one touch, notes the held side and starts the
 * timer; each timer run schedules the next and calls stepOnce, which changes the value and tells
 * the handler. A press against a limit, a lifted finger or removal ends the repeat. The timer is
 * scheduled before the step so that the step can cancel it.
 */
#include "device/stepper.h"

#include "device/platform.h"
#include "device/screen.h"

#include <algorithm>

namespace dev {

const char* stepperPhaseName(StepperPhase phase)
{
    switch (phase) {
    case StepperPhase::Increment: return "increment";
    case StepperPhase::Decrement: return "decrement";
    case StepperPhase::MinLimit: return "minLimit";
    case StepperPhase::MaxLimit: return "maxLimit";
    }
    return "?";
}

std::shared_ptr<Stepper> Stepper::create(const StepperOptions& options) { return std::make_shared<Stepper>(options); }

// Mends the options instead of failing: with minimum 10 and maximum 5 both limits become 10, and
// so does the value. A step below 1 becomes 1.
Stepper::Stepper(const StepperOptions& options)
    : Widget(options.width, options.height), m_options(options),
      m_value(std::clamp(options.value, options.minimum, std::max(options.minimum, options.maximum)))
{
    if (m_options.maximum < m_options.minimum)
        m_options.maximum = m_options.minimum;
    if (m_options.step < 1)
        m_options.step = 1;
    const double w = options.width, h = options.height, half = w / 2;
    for (int i = 0; i < 2; ++i) {
        m_halves[i] = Rectangle::create(half, h);
        m_halves[i]->setAnchor(0, 0);
        m_halves[i]->setPosition(i * half, 0);
        m_halves[i]->setFill(m_options.fill.normal);
        insert(m_halves[i]);
    }
    m_frame = RoundedRect::create(w, h, std::min(5.0, h / 2));
    m_frame->setAnchor(0, 0);
    m_frame->setFill(Color::transparent());
    m_frame->setStroke(m_options.outline, 1);
    insert(m_frame);
    auto divider = Rectangle::create(1, h);
    divider->setAnchor(0.5, 0);
    divider->setPosition(half, 0);
    divider->setFill(m_options.outline);
    insert(divider);
    // The symbols scale with the shorter side of a half. At 94 by 29 a half is 47 wide, so arm is
    // 29 * 0.35 = 10.15 and the bars are 20.3 long, centred at x = 23.5 and 70.5.
    const double arm = std::min(half, h) * 0.35;
    auto minus = Rectangle::create(2 * arm, 1.5);
    minus->setAnchor(0.5, 0.5);
    minus->setPosition(half / 2, h / 2);
    minus->setFill(m_options.outline);
    insert(minus);
    auto plusH = Rectangle::create(2 * arm, 1.5);
    plusH->setAnchor(0.5, 0.5);
    plusH->setPosition(half * 1.5, h / 2);
    plusH->setFill(m_options.outline);
    insert(plusH);
    auto plusV = Rectangle::create(1.5, 2 * arm);
    plusV->setAnchor(0.5, 0.5);
    plusV->setPosition(half * 1.5, h / 2);
    plusV->setFill(m_options.outline);
    insert(plusV);
}

Stepper::~Stepper()
{
    // The stored pointer is only compared, and is used only if it is still the platform's current
    // loop, since the stepper may outlive the loop it was set from.
    if (m_timerLoop && hasPlatform() && &dev::loop() == m_timerLoop)
        m_timerLoop->cancel(m_repeat);
}

void Stepper::setValue(int value) { m_value = std::clamp(value, m_options.minimum, m_options.maximum); }

void Stepper::showHeld(int side)
{
    m_heldSide = side;
    m_halves[0]->setFill(side < 0 ? m_options.fill.pressed : m_options.fill.normal);
    m_halves[1]->setFill(side > 0 ? m_options.fill.pressed : m_options.fill.normal);
}

// The last step is cut short at the limit and still counts as a step: from 95 with step 10 and
// maximum 100 the value becomes 100 as an Increment, and the next call reports MaxLimit. With no
// side held it does nothing.
void Stepper::stepOnce()
{
    StepperEvent ev { StepperPhase::Increment, m_value, this };
    if (m_heldSide > 0) {
        if (m_value >= m_options.maximum) {
            ev.phase = StepperPhase::MaxLimit;
        } else {
            m_value = std::min(m_options.maximum, m_value + m_options.step);
            ev.phase = StepperPhase::Increment;
        }
    } else if (m_heldSide < 0) {
        if (m_value <= m_options.minimum) {
            ev.phase = StepperPhase::MinLimit;
        } else {
            m_value = std::max(m_options.minimum, m_value - m_options.step);
            ev.phase = StepperPhase::Decrement;
        }
    } else {
        return;
    }
    ev.value = m_value;
    // A limit ends the repeat: holding on at the limit says so once.
    if (ev.phase == StepperPhase::MinLimit || ev.phase == StepperPhase::MaxLimit)
        stopRepeat();
    // Runs a copy, because the handler may remove the stepper and onRemoved clears m_onPress while
    // the call is still going on.
    Handler handler = m_onPress;
    if (handler)
        handler(ev);
}

void Stepper::scheduleRepeat(Ms after)
{
    if (!m_timerLoop)
        return;
    // A weak pointer lets the stepper be destroyed while a timer is pending.
    std::weak_ptr<DisplayObject> self = weak_from_this();
    m_repeat = m_timerLoop->setTimeout(after, [self] {
        auto s = self.lock();
        if (!s)
            return;
        auto* st = static_cast<Stepper*>(s.get());
        st->m_repeat = {};
        if (st->m_heldSide == 0)
            return;
        // Scheduling comes first, so a limit or a removal during the step below cancels this new
        // timer. The other way round, the repeat would start again after being stopped.
        st->scheduleRepeat(st->m_options.repeatInterval);
        st->stepOnce();
    });
}

void Stepper::stopRepeat()
{
    if (m_timerLoop)
        m_timerLoop->cancel(m_repeat);
    m_repeat = {};
}

bool Stepper::handleTouch(const TouchEvent& event)
{
    // Events of other touches are swallowed. Past this point, anything but Began belongs to the
    // held touch.
    if (event.phase != TouchPhase::Began && m_touchId != event.id)
        return true;
    Screen* s = screen();
    switch (event.phase) {
    case TouchPhase::Began: {
        if (m_touchId)
            return true;
        m_touchId = event.id;
        if (s) {
            s->setFocus(this, event.id);
            m_timerLoop = &s->loop();
        }
        const Point local = contentToLocal(event.pos);
        showHeld(local.x < width() / 2 ? -1 : 1);
        // The same order as in the timer: pressing at a limit cancels this repeat at once, from
        // within stepOnce.
        scheduleRepeat(m_options.repeatDelay);
        stepOnce();
        break;
    }
    case TouchPhase::Moved:
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        m_touchId.reset();
        stopRepeat();
        showHeld(0);
        if (s)
            s->releaseFocus(event.id);
        break;
    }
    return true;
}

// Clearing the held side makes stepOnce do nothing from here on, and dropping the handler frees
// whatever it captured.
void Stepper::onRemoved()
{
    stopRepeat();
    m_touchId.reset();
    m_heldSide = 0;
    m_onPress = {};
}

} // namespace dev
