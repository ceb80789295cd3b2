#pragma once

// The window's controls as plain state: what the Qt window draws and what
// levrix-replay addresses by name. Setting a check box, a radio button or the
// slider from code runs its handler only when the state really changes, as
// the window toolkit does; picking a list item from code runs nothing.
// Operator actions (click, choose) go through the same handlers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace levrix::ui {

enum class ControlKind {
    Label,
    Button,
    Edit,
    RadioButton,
    CheckBox,
    ComboBox,
    ScrollBar,
    Shape,
    Image
};

class Control {
  public:
    Control(std::string name, ControlKind kind) : name_(std::move(name)), kind_(kind) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    ControlKind kind() const { return kind_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool visible() const { return visible_; }
    void setVisible(bool on);

    // The operator's click: a button runs its handler, a radio button is
    // selected, a check box toggles. Returns false, doing nothing, for a
    // control that cannot be clicked or is disabled or hidden.
    virtual bool click() { return false; }

    // The control's state as "key=value ..." (levrix-replay's show format).
    virtual std::string describe() const = 0;

    // Called after every real change of what a view shows of this control
    // (text, tick, selection, items, position, colour, enabled, shown),
    // whether the operator or the program made it, before the control's own
    // handler runs. Views redraw from it instead of polling the state.
    std::function<void(Control&)> onStateChanged;
    // Called right after onStateChanged, for the form model itself (the views
    // have onStateChanged): it wakes the timers that read the controls.
    std::function<void(Control&)> onModelChange;

  protected:
    void stateChanged() {
        if (onStateChanged) {
            onStateChanged(*this);
        }
        if (onModelChange) {
            onModelChange(*this);
        }
    }

  private:
    std::string name_;
    ControlKind kind_;
    bool enabled_ = true;
    bool visible_ = true;
};

// Label, button and edit field: a text.
class TextControl : public Control {
  public:
    TextControl(std::string name, ControlKind kind, std::string text)
        : Control(std::move(name), kind), text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    void setText(std::string text);
    std::string describe() const override;

  private:
    std::string text_;
};

class Label final : public TextControl {
  public:
    Label(std::string name, std::string text)
        : TextControl(std::move(name), ControlKind::Label, std::move(text)) {}
};

class Button final : public TextControl {
  public:
    Button(std::string name, std::string text)
        : TextControl(std::move(name), ControlKind::Button, std::move(text)) {}
    std::function<void()> onClick;
    bool click() override;
};

class Edit final : public TextControl {
  public:
    Edit(std::string name, std::string text)
        : TextControl(std::move(name), ControlKind::Edit, std::move(text)) {}
};

class CheckBox final : public TextControl {
  public:
    CheckBox(std::string name, std::string text)
        : TextControl(std::move(name), ControlKind::CheckBox, std::move(text)) {}
    bool checked() const { return checked_; }
    // Runs onClick when the tick really changes.
    void setChecked(bool on);
    // Toggles the tick.
    bool click() override;
    std::string describe() const override;

    std::function<void()> onClick;

  private:
    bool checked_ = false;
};

class RadioButton;

// Radio buttons of which at most one is selected.
class RadioGroup {
  public:
    void add(RadioButton& b) { buttons_.push_back(&b); }
    // The selected button, or nullptr.
    RadioButton* selected() const;

  private:
    friend class RadioButton;
    std::vector<RadioButton*> buttons_;
};

class RadioButton final : public TextControl {
  public:
    RadioButton(std::string name, std::string text, RadioGroup& group)
        : TextControl(std::move(name), ControlKind::RadioButton, std::move(text)), group_(group) {
        group_.add(*this);
    }
    bool checked() const { return checked_; }
    // Selects this button and deselects the others of its group without
    // running their handlers; runs onClick only when it was not selected.
    void select();
    // Deselects this button from code; runs nothing.
    void deselect();
    bool click() override;
    std::string describe() const override;

    std::function<void()> onClick;

  private:
    RadioGroup& group_;
    bool checked_ = false;
};

// A drop-down list without free text.
class ComboBox final : public Control {
  public:
    ComboBox(std::string name, std::vector<std::string> items)
        : Control(std::move(name), ControlKind::ComboBox), items_(std::move(items)) {}
    const std::vector<std::string>& items() const { return items_; }
    void setItems(std::vector<std::string> items);
    // -1 when no item is selected.
    int itemIndex() const { return index_; }
    // The selected item's text, empty with none.
    std::string text() const;
    // Index of the item with exactly this text, or -1.
    int indexOf(std::string_view text) const;
    // Selection from code: runs no handler. An index outside the items
    // selects nothing.
    void setItemIndex(int index);
    // The operator picks an item: selects it and runs onChange. False, doing
    // nothing, for an index outside the items or a disabled list.
    bool choose(int index);
    std::string describe() const override;

    std::function<void()> onChange;

  private:
    std::vector<std::string> items_;
    int index_ = -1;
};

class ScrollBar final : public Control {
  public:
    ScrollBar(std::string name, int min, int max, int position)
        : Control(std::move(name), ControlKind::ScrollBar),
          min_(min),
          max_(max),
          position_(position) {}
    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    // Clamps into min..max; runs onChange when the position really changes.
    void setPosition(int position);
    std::string describe() const override;

    std::function<void()> onChange;

  private:
    int min_;
    int max_;
    int position_;
};

enum class Colour { Lime, Red };

// A coloured shape; the window's key-activity lamp.
class Shape final : public Control {
  public:
    Shape(std::string name, Colour colour)
        : Control(std::move(name), ControlKind::Shape), colour_(colour) {}
    Colour colour() const { return colour_; }
    // Calls onColourChanged when the colour really changes.
    void setColour(Colour colour);
    std::string describe() const override;

    std::function<void(Colour)> onColourChanged;

  private:
    Colour colour_;
};

// A picture; only whether it is shown is state.
class Image final : public Control {
  public:
    Image(std::string name, bool visible) : Control(std::move(name), ControlKind::Image) {
        setVisible(visible);
    }
    std::string describe() const override;
};

// An item of a control's context menu. Not a window control: it has no place
// in the fixed layout and levrix-replay does not address it. The views build
// the menu from the items when it is asked for, so they show the items' state
// at that moment.
struct MenuItem {
    MenuItem(std::string itemName, std::string itemText, bool isCheckable = false)
        : name(std::move(itemName)), text(std::move(itemText)), checkable(isCheckable) {}

    std::string name;
    std::string text;
    // A check item shows checked.
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    std::function<void()> onClick;

    // The operator's choice: runs onClick. False, doing nothing, when the
    // item is disabled.
    bool click() {
        if (!enabled) {
            return false;
        }
        if (onClick) {
            onClick();
        }
        return true;
    }
};

// "lime" or "red".
std::string_view colourName(Colour c);
// text in double quotes, with '"' and '\' escaped by a backslash.
std::string quoted(std::string_view text);

}  // namespace levrix::ui
