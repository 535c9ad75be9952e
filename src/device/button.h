#pragma once
// A push button: a (rounded) rectangle with a centred label, drawn pressed while the
// finger that pressed it is on it. It takes the touch's focus when pressed, so it sees the
// touch to its end wherever the finger goes.
#include "device/color.h"
#include "device/displayobject.h"
#include "device/fontmetrics.h"
#include "device/shapes.h"

#include <functional>
#include <optional>
#include <string>

namespace dev {

struct ButtonOptions {
    std::string label {};
    double width = 100;
    double height = 40;
    double cornerRadius = 0;  // above 0: a rounded rectangle
    Font font {};
    ColorPair labelColor { { 0, 0, 0, 1 }, { 0, 0, 0, 0.5 } };
    ColorPair fillColor { Color::grey(0.9), Color::grey(0.7) };
    std::optional<ColorPair> strokeColor {};
    double strokeWidth = 0;
};

class Button;

struct ButtonEvent {
    TouchPhase phase = TouchPhase::Began;
    Button* target = nullptr;
    Point pos;
    bool inside = true;  // whether the finger is on the button
};

class Button final : public Widget {
public:
    using Handler = std::function<void(const ButtonEvent&)>;

    static std::shared_ptr<Button> create(const ButtonOptions& options);
    explicit Button(const ButtonOptions& options);
    const char* kindName() const override { return "button"; }

    // Every phase of a touch on the button.
    void setOnEvent(Handler handler) { m_onEvent = std::move(handler); }
    // Once, when a touch that pressed the button ends on it.
    void setOnRelease(Handler handler) { m_onRelease = std::move(handler); }

    const std::string& label() const;
    void setLabel(std::string label);
    void setFillColor(const ColorPair& colors);
    void setLabelColor(const ColorPair& colors);
    // A disabled button lets touches pass to what lies behind it.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool isPressed() const { return m_pressed; }
    Shape& background() { return *m_background; }
    Text& labelText() { return *m_label; }

protected:
    bool handleTouch(const TouchEvent& event) override;
    void onRemoved() override { m_onEvent = {}; m_onRelease = {}; m_pressed = false; }

private:
    void showPressed(bool pressed);

    ButtonOptions m_options;
    std::shared_ptr<Shape> m_background;
    std::shared_ptr<Text> m_label;
    Handler m_onEvent;
    Handler m_onRelease;
    bool m_enabled = true;
    bool m_pressed = false;
    std::optional<int> m_touchId;
};

} // namespace dev
