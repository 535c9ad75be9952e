/*
 * Draws a push button from a background shape and a text, and follows one touch from press to
 * release. handleTouch remembers the touch's id, asks the screen for its focus and updates the
 * look before it calls the handlers. Touches and colour setters alike go through showPressed,
 * which picks the colours for the current state.
 */
#include "device/button.h"

#include "device/screen.h"

namespace dev {

std::shared_ptr<Button> Button::create(const ButtonOptions& options) { return std::make_shared<Button>(options); }

Button::Button(const ButtonOptions& options) : Widget(options.width, options.height), m_options(options)
{
    if (options.cornerRadius > 0)
        m_background = RoundedRect::create(options.width, options.height, options.cornerRadius);
    else
        m_background = Rectangle::create(options.width, options.height);
    m_background->setAnchor(0, 0);
    insert(m_background);
    m_label = Text::create(options.label, options.font, 0, 0, TextAlign::Center);
    m_label->setAnchor(0.5, 0.5);
    m_label->setPosition(options.width / 2, options.height / 2);
    insert(m_label);
    // Gives the new shapes their first colours, so it must come after both exist.
    showPressed(false);
}

const std::string& Button::label() const { return m_label->text(); }

void Button::setLabel(std::string label) { m_label->setText(std::move(label)); }

void Button::setFillColor(const ColorPair& colors)
{
    m_options.fillColor = colors;
    // Repaints in the current state, so a colour set in mid-press shows at once.
    showPressed(m_pressed);
}

void Button::setLabelColor(const ColorPair& colors)
{
    m_options.labelColor = colors;
    showPressed(m_pressed);
}

void Button::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // While disabled, handleTouch returns before it could clear the pressed look, so it is cleared
    // here.
    if (!enabled && m_pressed)
        showPressed(false);
}

void Button::showPressed(bool pressed)
{
    m_pressed = pressed;
    m_background->setFill(pressed ? m_options.fillColor.pressed : m_options.fillColor.normal);
    if (m_options.strokeColor)
        m_background->setStroke(pressed ? m_options.strokeColor->pressed : m_options.strokeColor->normal,
                                m_options.strokeWidth);
    m_label->setColor(pressed ? m_options.labelColor.pressed : m_options.labelColor.normal);
}

bool Button::handleTouch(const TouchEvent& event)
{
    if (!m_enabled)
        return false;
    // A second finger's moves and end are taken without effect. With no touch tracked the empty id
    // differs from any event's id, so stray later phases stop here too.
    if (event.phase != TouchPhase::Began && m_touchId != event.id)
        return true;
    const bool inside = containsLocal(contentToLocal(event.pos));
    const ButtonEvent be { event.phase, this, event.pos, inside };
    switch (event.phase) {
    case TouchPhase::Began:
        m_touchId = event.id;
        // A button outside a screen has no focus to take, but still shows the press.
        if (Screen* s = screen())
            s->setFocus(this, event.id);
        showPressed(true);
        break;
    case TouchPhase::Moved:
        // Repaints only when the finger crosses the button's edge.
        if (inside != m_pressed)
            showPressed(inside);
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        // The touch is closed before the handlers run, so they find the button already released.
        m_touchId.reset();
        if (Screen* s = screen())
            s->releaseFocus(event.id);
        showPressed(false);
        break;
    }
    // Copies: a handler may remove the button or replace its handlers.
    Handler onEvent = m_onEvent;
    // A cancelled touch, or one ending off the button, leaves this empty. Being a copy, it still
    // runs after onEvent has removed the button.
    Handler onRelease = event.phase == TouchPhase::Ended && inside ? m_onRelease : Handler {};
    if (onEvent)
        onEvent(be);
    if (onRelease)
        onRelease(be);
    return true;
}

} // namespace dev
