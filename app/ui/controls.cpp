/*
 * Carries out state changes of the window's controls and tells listeners in a fixed order: the new
 * value is stored, stateChanged() informs the views and then the form model, and the control's own
 * handler runs last, so all of them read the new state. Apart from setItems(), a setter given the
 * current value returns without telling anyone, which ends a chain of handlers that set the same
 * value back. Operator actions first refuse a disabled or hidden control; setters called from code
 * do not check that.
 */
#include "app/ui/controls.h"

#include <algorithm>

namespace levrix::ui {

namespace {
const char* flag(bool on) {
    return on ? "1" : "0";
}
}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // The backslash needs escaping too, or a text ending in one would seem to escape the
        // closing quote.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string_view colourName(Colour c) {
    return c == Colour::Lime ? "lime" : "red";
}

void Control::setEnabled(bool on) {
    if (on != enabled_) {
        enabled_ = on;
        stateChanged();
    }
}

void Control::setVisible(bool on) {
    if (on != visible_) {
        visible_ = on;
        stateChanged();
    }
}

void TextControl::setText(std::string text) {
    if (text != text_) {
        text_ = std::move(text);
        stateChanged();
    }
}

std::string TextControl::describe() const {
    return "text=" + quoted(text()) + " enabled=" + flag(enabled()) + " visible=" + flag(visible());
}

std::string Image::describe() const {
    return std::string("visible=") + flag(visible());
}

bool Button::click() {
    if (!enabled() || !visible()) {
        return false;
    }
    if (onClick) {
        onClick();
    }
    return true;
}

void CheckBox::setChecked(bool on) {
    if (on == checked_) {
        return;
    }
    checked_ = on;
    stateChanged();
    if (onClick) {
        onClick();
    }
}

bool CheckBox::click() {
    if (!enabled() || !visible()) {
        return false;
    }
    setChecked(!checked_);
    return true;
}

std::string CheckBox::describe() const {
    return "text=" + quoted(text()) + " checked=" + flag(checked_) + " enabled=" + flag(enabled()) +
           " visible=" + flag(visible());
}

RadioButton* RadioGroup::selected() const {
    const auto it =
        std::find_if(buttons_.begin(), buttons_.end(), [](RadioButton* b) { return b->checked(); });
    return it == buttons_.end() ? nullptr : *it;
}

void RadioButton::select() {
    if (checked_) {
        return;
    }
    // The others are cleared before this button is set, so a listener called from deselect() may
    // find no button selected, but not two. This button is in the list as well; its own deselect()
    // does nothing because it is still unchecked.
    for (RadioButton* other : group_.buttons_) {
        other->deselect();
    }
    checked_ = true;
    stateChanged();
    if (onClick) {
        onClick();
    }
}

void RadioButton::deselect() {
    if (checked_) {
        checked_ = false;
        stateChanged();
    }
}

bool RadioButton::click() {
    if (!enabled() || !visible()) {
        return false;
    }
    select();
    return true;
}

std::string RadioButton::describe() const {
    return "text=" + quoted(text()) + " checked=" + flag(checked_) + " enabled=" + flag(enabled()) +
           " visible=" + flag(visible());
}

void ComboBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    // An index kept from the old list could lie past the end of the new one, and text() reads
    // items_ without a bounds check.
    index_ = -1;
    stateChanged();
}

std::string ComboBox::text() const {
    return index_ < 0 ? std::string() : items_[static_cast<std::size_t>(index_)];
}

int ComboBox::indexOf(std::string_view text) const {
    const auto it = std::find(items_.begin(), items_.end(), text);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void ComboBox::setItemIndex(int index) {
    index = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    if (index != index_) {
        index_ = index;
        stateChanged();
    }
}

bool ComboBox::choose(int index) {
    if (!enabled() || !visible() || index < 0 || index >= static_cast<int>(items_.size())) {
        return false;
    }
    // Picking the item already selected tells no listener but still runs onChange below, unlike
    // setting a slider to its current position.
    if (index != index_) {
        index_ = index;
        stateChanged();
    }
    if (onChange) {
        onChange();
    }
    return true;
}

std::string ComboBox::describe() const {
    std::string items;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        items += (i ? "|" : "") + items_[i];
    }
    return "index=" + std::to_string(index_) + " text=" + quoted(text()) +
           " items=" + quoted(items) + " enabled=" + flag(enabled());
}

void ScrollBar::setPosition(int position) {
    // With a range of 0 to 100 and the slider at 100, a request for 130 becomes 100 and stops at
    // the next test. std::clamp needs min_ to be no greater than max_.
    position = std::clamp(position, min_, max_);
    if (position == position_) {
        return;
    }
    position_ = position;
    stateChanged();
    if (onChange) {
        onChange();
    }
}

std::string ScrollBar::describe() const {
    return "position=" + std::to_string(position_) + " enabled=" + flag(enabled());
}

void Shape::setColour(Colour colour) {
    if (colour == colour_) {
        return;
    }
    colour_ = colour;
    stateChanged();
    if (onColourChanged) {
        onColourChanged(colour);
    }
}

std::string Shape::describe() const {
    return "colour=" + std::string(colourName(colour_));
}

}  // namespace levrix::ui
