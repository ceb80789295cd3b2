#pragma once

// The main window on Qt Widgets: a view of the form model (MainForm).
//
// Every widget is built from the layout table (app/ui/form_layout.h) and
// carries its form name as object name. The window draws the state of the
// model's control of the same name and redraws a widget when that control
// tells of a change; each operator action (a click, a choice, typing, moving
// the slider) goes to the model's control, whose handler does the work. The
// window holds no behaviour of its own: no timer, no caption it computes.

#include <QWidget>
#include <map>
#include <string>
#include <string_view>

namespace levrix {
class MainForm;
namespace ui {
class Control;
}
}  // namespace levrix

namespace levrix::gui {

class MainWindow final : public QWidget {
  public:
    // The model must outlive the window.
    explicit MainWindow(MainForm& form, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The widget drawn for the control named name, or nullptr.
    QWidget* widget(std::string_view name) const;

    // Draws every control from the model again (after the model was changed
    // without telling, e.g. when the window is built after the start-up).
    void refreshAll();

    // A line about the controller connection, shown as the window's and the
    // lamp's tooltip.
    void setConnectionText(const QString& text);

  protected:
    // Closing the window ends the program the way the model closes.
    void closeEvent(QCloseEvent* event) override;
    // BitBtn1's context menu, also while the button is disabled and takes no
    // mouse events of its own.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void bind(ui::Control& control, QWidget* widget);
    void refresh(ui::Control& control);
    // The model's menu for the Start button as it is now, at globalPos; the
    // chosen item's handler runs after the menu has closed.
    void showStartButtonMenu(const QPoint& globalPos);

    MainForm& form_;
    std::map<std::string, QWidget*, std::less<>> widgets_;
    std::map<const ui::Control*, QWidget*> views_;
};

// The window's base font at a size in points: the layout's family, else the
// desktop's sans font, at the layout's pixel height (8 point is 11 pixels).
QFont baseFont(int points);

}  // namespace levrix::gui
