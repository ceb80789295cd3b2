/*
 * Ties the window's controls to the lever logic, the button logic and the controller's control.
 * The constructor builds timers and handlers first and creates motrix1_ last; initialiseMotrix1()
 * then opens the controller and sets the connection state. Controller events go to the observers
 * and then to the window's own handlers. The checked radio button is the mode, and modeClick()
 * fits fields, sent notches and timers to it. Keys must not stay pressed when the window goes or
 * the controller is lost, so close(), the destructor and the unplug handler release them.
 */
#include "app/ui/main_form.h"

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "app/buttons/led_display.h"
#include "app/profiles/memory_settings_store.h"
#include "app/ui/scripted_dialogs.h"
#include "control/control_error.h"
#include "control/property_bag.h"

namespace levrix {

// The ports of a window that was given none.
struct MainForm::OwnPorts {
    // Lives in ownPorts_ for as long as the window does, because store_ and dialogs_ are
    // references into it.
    MemorySettingsStore store;
    ScriptedDialogs dialogs;
};

// The caller keeps ownership of both ports here, so they must outlive the window.
MainForm::MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys, SettingsStore& store,
                   Dialogs& dialogs)
    : MainForm(loop, hid, keys, &store, &dialogs, nullptr) {}

MainForm::MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys)
    : MainForm(loop, hid, keys, nullptr, nullptr, std::make_unique<OwnPorts>()) {}

// Either store and dialogs are both given, or own is; a null port without own would dereference a
// null pointer. The order of the members matters: ownPorts_ comes before the references bound to
// it, and the timers come before levers_ and buttons_, which take references to them.
MainForm::MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys, SettingsStore* store,
                   Dialogs* dialogs, std::unique_ptr<OwnPorts> own)
    : ownPorts_(std::move(own)),
      store_(store != nullptr ? *store : ownPorts_->store),
      dialogs_(dialogs != nullptr ? *dialogs : ownPorts_->dialogs),
      loop_(loop),
      keys_(keys, loop),
      timer1_(makeTimer(kPulseTimerInterval, &MainForm::Timer1Timer)),
      timer2_(makeTimer(kPulseTimerInterval, &MainForm::Timer2Timer)),
      timer3_(makeTimer(kPulseTimerInterval, &MainForm::Timer3Timer)),
      timer4_(makeTimer(kPulseTimerInterval, &MainForm::Timer4Timer)),
      timer5_(makeTimer(kPulseTimerInterval, &MainForm::Timer5Timer)),
      timer6_(makeTimer(kHeldButtonInterval, &MainForm::Timer6Timer)),
      levers_(lever_, keys_, *this, LeverTimers{*timer1_, *timer2_, *timer3_, *timer4_, *timer5_},
              keyChoice_),
      buttons_(keys_, *this, *timer6_, keyChoice_) {
    // Ticked before any handler is bound: creating the window writes nothing
    // to the control.
    CheckBox7.setChecked(true);
    // findControl() searches this list, and each control in it gets the wake-up hook below. A
    // control left out can neither be found by name nor wake a paused pulse timer.
    controls_ = {&gashebel,   &kombihebell, &kombihebelb, &dampf,     &ubahn,
                 &world,      &CheckBox6,   &CheckBox1,   &CheckBox4, &nullbereich,
                 &ScrollBar1, &ComboBox2,   &Label16,     &Shape7};
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &telok,    &tdiesel, &tdampf,  &Image1,    &Image2,  &Image3,  &Edit1,
             &Edit2,    &Edit3,   &edit4,   &Label1,    &Label2,  &Label3,  &Label4,
             &Label8,   &Label11, &Label12, &ComboBox1, &BitBtn3, &BitBtn4, &BitBtn2,
             &BitBtn10, &Label15, &Label9,  &Label10,   &Label6,  &Label7,  &Label13,
             &Label5,   &BitBtn5, &BitBtn6, &BitBtn7,   &BitBtn8, &BitBtn1, &CheckBox7}) {
        controls_.push_back(c);
    }

    // The handlers capture this, so the window must stay at its address for as long as its
    // controls can fire.
    gashebel.onClick = [this] { gashebelClick(); };
    kombihebell.onClick = [this] { kombihebellClick(); };
    kombihebelb.onClick = [this] { kombihebelbClick(); };
    dampf.onClick = [this] { dampfClick(); };
    ubahn.onClick = [this] { ubahnClick(); };
    world.onClick = [this] { worldClick(); };
    nullbereich.onClick = [this] { nullbereichClick(); };
    ScrollBar1.onChange = [this] { ScrollBar1Change(); };
    ComboBox2.onChange = [this] { ComboBox2Change(); };
    telok.onClick = [this] { telokClick(); };
    tdiesel.onClick = [this] { tdieselClick(); };
    tdampf.onClick = [this] { tdampfClick(); };
    ComboBox1.onChange = [this] { ComboBox1Change(); };
    BitBtn3.onClick = [this] { BitBtn3Click(); };
    BitBtn4.onClick = [this] { BitBtn4Click(); };
    BitBtn2.onClick = [this] { BitBtn2Click(); };
    BitBtn10.onClick = [this] { BitBtn10Click(); };
    BitBtn5.onClick = [this] { BitBtn5Click(); };
    BitBtn7.onClick = [this] { BitBtn7Click(); };
    BitBtn8.onClick = [this] { BitBtn8Click(); };
    BitBtn6.onClick = [this] { BitBtn6Click(); };
    BitBtn1.onClick = [this] { BitBtn1Click(); };
    CheckBox7.onClick = [this] { CheckBox7Click(); };
    chooseSimulatorItem.onClick = [this] { chooseSimulatorClick(); };
    keysOnlyIntoItem.onClick = [this] { keysOnlyIntoSimulatorClick(); };
    // The pulse timers read the controls and the lever state: every change of
    // a control and every button's handler (a profile, the calibration) wakes
    // the paused ones.
    for (ui::Control* c : controls_) {
        // Replaces any earlier onModelChange, whichever control it belongs to; the changed control
        // is not looked at, because any change may matter to the timers.
        c->onModelChange = [this](ui::Control&) { levers_.wakePulseTimers(); };
    }
    for (ui::Button* b : {&BitBtn3, &BitBtn4, &BitBtn2, &BitBtn10, &BitBtn5, &BitBtn7, &BitBtn8,
                          &BitBtn6, &BitBtn1}) {
        // Wraps the handler bound above: the old function moves into the new one, which calls it
        // and then wakes the timers. This must come after the plain bindings, which would
        // otherwise overwrite the wrapper. It covers handlers that change lever values without
        // changing a control.
        b->onClick = [this, handler = std::move(b->onClick)] {
            handler();
            levers_.wakePulseTimers();
        };
    }
    // The slider starts disabled and follows the nullbereich box from then on, through
    // nullbereichClick().
    ScrollBar1.setEnabled(false);

    // Timer1 and Timer2 run from the window's creation; the mode decides later.
    // Timer6 repeats held buttons in every mode.
    timer1_->start();
    timer2_->start();
    timer6_->start();

    // Only created here, not started, unlike the three timers above.
    reopenTimer_ = makeTimer(kReopenRetryInterval, &MainForm::reopenTimerTimer);
    announcedConnectionText_ = connectionText();
    updateStartButtonMenu();
    // Created last, so that whatever it calls back on its site or event sink finds the controls,
    // timers and handlers complete.
    motrix1_ = std::make_unique<notchbox::Motrix>(loop_, hid, static_cast<ControlSite&>(*this));
    motrix1_->setEventSink(static_cast<MotrixEvents*>(this));
}

MainForm::~MainForm() {
    if (focusWatcher_ != nullptr) {
        focusWatcher_->stop();
    }
    // After close() the keys are already released; this covers a window destroyed without it.
    if (!closed_) {
        keys_.releaseAll();
    }
    // The control refers back to this window as its site, so it is destroyed explicitly while the
    // other members still exist, not at whatever point the member order would give.
    motrix1_.reset();
}

// The timer is returned without being started. Its callback holds a plain this, which is sound
// only while the window owns the timer.
std::unique_ptr<Timer> MainForm::makeTimer(Millis interval, void (MainForm::*tick)()) {
    auto t = loop_.createTimer([this, tick] { (this->*tick)(); });
    t->setInterval(interval);
    return t;
}

void MainForm::initialiseMotrix1() {
    // The saved form data of the window holds only the control's size.
    const notchbox::MemoryPropertyBag formData;
    // Set before the attempt, so it is true after a failed one as well.
    motrixInitialised_ = true;
    try {
        motrix1_->ReadProperties(formData);
    } catch (const notchbox::ControlError& e) {
        log("controller not opened: " + e.description());
        setConnection(ConnectionState::Absent);
        // The log entry and the Absent state are in place before the exception goes on, so the
        // caller need only deal with the error itself.
        throw;
    }
    // Reading the properties without an exception does not mean that a controller was opened. This
    // case also ends in Absent, but does not throw.
    if (motrix1_->Opened()) {
        log("controller opened");
        setConnection(ConnectionState::Connected);
    } else {
        log("no controller opened");
        setConnection(ConnectionState::Absent);
    }
}

void MainForm::applyDefaultStartState() {
    // As the profile loader applies a profile: radios first (their handlers
    // run), then the check boxes and the slider, then the calibration; the
    // factors last, which sets the sent notches to 0.
    dampf.select();
    CheckBox6.setChecked(false);
    CheckBox1.setChecked(true);
    CheckBox4.setChecked(false);
    nullbereich.setChecked(false);
    ScrollBar1.setPosition(120);

    lever_.indBrakeMin = 37;
    lever_.indBrakeMax = 203;
    lever_.autoBrakeMin = 79;
    lever_.autoBrakeMax = 201;
    lever_.throttleMin = 35;
    lever_.throttleMax = 206;
    lever_.reverserMin = 57;
    lever_.reverserMax = 227;
    lever_.bailOffMin = 126;
    lever_.bailOffMax = 201;

    lever_.brakeFactor = 2.7;
    lever_.throttleFactor = 5;
    lever_.locoBrakeFactor = 0;
    lever_.reverserFactor = 3.5;
    // These zeros must come after dampf.select(): its mode change sets sent notches equal to their
    // targets and would overwrite them.
    lever_.indSent = 0;
    lever_.autoSent = 0;
    lever_.throttleSent = 0;
    lever_.cutoffSent = 0;

    ComboBox2.setItemIndex(0);
}

void MainForm::close() {
    if (closed_) {
        return;
    }
    // Set first, so a second call, also one made from within the steps below, returns at once.
    closed_ = true;
    loop_.quit();
    if (focusWatcher_ != nullptr) {
        focusWatcher_->stop();
    }
    // The control itself goes with the window's destruction; from now on its
    // events reach nobody.
    motrix1_->setEventSink(nullptr);
    // The timers stop before the keys are released, so no later tick can press a key again after
    // releaseAll().
    for (Timer* t : {timer1_.get(), timer2_.get(), timer3_.get(), timer4_.get(), timer5_.get(),
                     timer6_.get(), reopenTimer_.get()}) {
        t->stop();
    }
    keys_.releaseAll();
}

// The first control with exactly this name wins; nullptr if there is none. The two menu items
// bound in the constructor are not in the list.
ui::Control* MainForm::findControl(std::string_view name) const {
    for (ui::Control* c : controls_) {
        if (c->name() == name) {
            return c;
        }
    }
    return nullptr;
}

// The mode is not stored anywhere here but read from the radio buttons each time. The first
// checked one in this order counts, and LeverMode::None stands for none checked.
LeverMode MainForm::leverMode() const {
    const std::array<std::pair<const ui::RadioButton*, LeverMode>, 6> modes = {{
        {&gashebel, LeverMode::gashebel},
        {&kombihebell, LeverMode::kombihebell},
        {&kombihebelb, LeverMode::kombihebelb},
        {&dampf, LeverMode::dampf},
        {&ubahn, LeverMode::ubahn},
        {&world, LeverMode::world},
    }};
    for (const auto& [radio, mode] : modes) {
        if (radio->checked()) {
            return mode;
        }
    }
    return LeverMode::None;
}

// Gives access by number to the six timers; any other number throws. The reopen timer has no
// number and cannot be reached this way.
Timer& MainForm::timer(int number) {
    switch (number) {
        case 1:
            return *timer1_;
        case 2:
            return *timer2_;
        case 3:
            return *timer3_;
        case 4:
            return *timer4_;
        case 5:
            return *timer5_;
        case 6:
            return *timer6_;
        default:
            throw std::out_of_range("the window has timers 1 to 6");
    }
}

void MainForm::setLamp(LampColour colour) {
    Shape7.setColour(colour == LampColour::Lime ? ui::Colour::Lime : ui::Colour::Red);
}

void MainForm::LEDANzeige(std::int32_t position, std::int32_t low, std::int32_t high) {
    // The qualification is needed: the plain name would find this member function, not the free
    // function that takes the control.
    levrix::LEDANzeige(*motrix1_, position, low, high, CheckBox6.checked());
}

bool MainForm::steamTypeSelected() const {
    return tdampf.checked();
}

void MainForm::Motrix1Unplugged() {
    // No release will come for a button still down.
    buttons_.endFollowing();
    keys_.releaseAll();
    // A pulse sequence waiting inside its Delay must not press on.
    keys_.suspend(KeyOutput::Hold::Controller);
    log("controller lost");
    // Comes last, so whoever reacts to the Lost state finds the keys released and the output
    // already on hold.
    setConnection(ConnectionState::Lost);
}

// The controller's events enter here. In each of these methods observe() passes the event on
// unchanged first and the window's own handler runs second, so observers hear of an event before
// the window has acted on it. A new event should keep this order.
void MainForm::ButtonChange(std::int16_t index, std::int16_t state) {
    observe(&MotrixEvents::ButtonChange, index, state);
    Motrix1ButtonChange(index, state);
}
void MainForm::ReverserChange(std::int16_t v) {
    observe(&MotrixEvents::ReverserChange, v);
    Motrix1ReverserChange(v);
}
void MainForm::ThrottleChange(std::int16_t v) {
    observe(&MotrixEvents::ThrottleChange, v);
    Motrix1ThrottleChange(v);
}
void MainForm::AutoBrakeChange(std::int16_t v) {
    observe(&MotrixEvents::AutoBrakeChange, v);
    Motrix1AutoBrakeChange(v);
}
void MainForm::IndBrakeChange(std::int16_t v) {
    observe(&MotrixEvents::IndBrakeChange, v);
    Motrix1IndBrakeChange(v);
}
void MainForm::BailOffChange(std::int16_t v) {
    observe(&MotrixEvents::BailOffChange, v);
    Motrix1BailOffChange(v);
}
void MainForm::Switch1Change(std::int16_t v) {
    observe(&MotrixEvents::Switch1Change, v);
    Motrix1Switch1Change(v);
}
void MainForm::Switch2Change(std::int16_t v) {
    observe(&MotrixEvents::Switch2Change, v);
    Motrix1Switch2Change(v);
}
// Observers learn of the loss while keys may still be down; Motrix1Unplugged() releases them
// afterwards.
void MainForm::Unplugged() {
    observe(&MotrixEvents::Unplugged);
    Motrix1Unplugged();
}

void MainForm::nullbereichClick() {
    ScrollBar1.setEnabled(nullbereich.checked());
}

void MainForm::modeClick(LeverMode m) {
    // Acts only if the radio button of m is the checked one, so a click reported for another mode
    // changes nothing.
    if (leverMode() != m) {
        return;
    }
    setModeCaptions(m);

    // Lever diagram and the factor fields the mode uses.
    const bool combined = m == LeverMode::kombihebell || m == LeverMode::kombihebelb;
    const bool steam = m == LeverMode::dampf;
    const bool subway = m == LeverMode::ubahn;
    Label11.setVisible(combined || steam);
    Label12.setVisible(subway);
    if (steam) {
        Label8.setVisible(true);
    }
    // Example: gashebel leaves Edit1 and Edit2 enabled, the combined modes add edit4, dampf
    // enables all four, and ubahn leaves only Edit1.
    Edit1.setEnabled(true);
    Edit2.setEnabled(!subway);
    Edit3.setEnabled(steam);
    edit4.setEnabled(combined || steam);

    // Dead zone: only with the throttle lever as throttle.
    nullbereich.setEnabled(combined);
    // Disabling the box does not clear its tick. Without this, the dead zone would stay ticked in
    // a mode where the operator cannot untick it.
    if (!combined) {
        nullbereich.setChecked(false);
    }
    Label16.setEnabled(combined);

    // The next tick sends pulses only for lever movement since the last one.
    switch (m) {
        // Example: with a target of 5 and 2 notches sent, 3 would still be owed; setting sent to 5
        // leaves nothing to catch up. Each case covers the levers its mode uses, so throttleSent
        // is left alone here and cutoffSent is set only for dampf.
        case LeverMode::gashebel:
        case LeverMode::world:
            lever_.indSent = lever_.indTarget;
            lever_.autoSent = lever_.autoTarget;
            break;
        case LeverMode::kombihebell:
        case LeverMode::kombihebelb:
            lever_.indSent = lever_.indTarget;
            lever_.throttleSent = lever_.throttleTarget;
            lever_.autoSent = lever_.autoTarget;
            break;
        case LeverMode::dampf:
            lever_.indSent = lever_.indTarget;
            lever_.cutoffSent = lever_.cutoffTarget;
            lever_.autoSent = lever_.autoTarget;
            break;
        case LeverMode::ubahn:
        case LeverMode::None:
            break;
    }

    // Switching on a running timer changes nothing; a stopped one starts a
    // fresh interval.
    const std::array<std::pair<Timer*, PulseTimer>, 4> switched = {{
        {timer1_.get(), PulseTimer::Timer1},
        {timer3_.get(), PulseTimer::Timer3},
        {timer4_.get(), PulseTimer::Timer4},
        {timer5_.get(), PulseTimer::Timer5},
    }};
    // Timer2 and Timer6, started in the constructor, are not in the list, so a mode change leaves
    // them as they are. modeRunsTimer() alone decides for the other four.
    for (const auto& [t, which] : switched) {
        if (!modeRunsTimer(m, which)) {
            t->stop();
        } else if (!t->isActive()) {
            t->start();
        }
    }
}

}  // namespace levrix
