#pragma once

// MainForm: the main window TForm1 without widgets (the form model).
//
// How data moves: the window hosts the controller control Motrix1. Its lever
// events arrive at the handlers named after them (Motrix1ThrottleChange, ...),
// which store clamped positions in the LeverState and show the driving lever
// on the LED digits. The window's timers Timer1..Timer5 turn those positions
// into key pulses on the KeySink; their ticks and the control's events run one
// at a time on the event loop, nested only inside the 50 ms waits of key
// pulses. The window's controls (radio buttons, check boxes, slider, lists,
// labels, the lamp Shape7) are plain state that the lever logic reads at the
// moment of use; the Qt window draws them and levrix-replay addresses them by
// name, and both forward the operator's actions to the same handlers.
//
// Life: construct (the timers start as the window creates them, the control
// exists but has not opened anything), initialiseMotrix1() (the control reads
// its saved form data and opens the device), FormCreate() (the settings
// store's minimum content, the first profile, the language), then the event
// loop runs; close() ends the program.
//
// Profiles: the window's profile controls (factor fields, type and mode
// radios, "R- Richtung" boxes, dead zone) are the working copy of the profile
// selected in ComboBox1; the settings store holds the saved ones. The profile
// commands and the start-up move values between the two and into the lever
// state; a store failure ends the operator's command where it happened and
// reaches the operator through Dialogs::errorReport.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/buttons/button_keys.h"
#include "app/levers/key_choice.h"
#include "app/levers/key_output.h"
#include "app/levers/key_sink.h"
#include "app/levers/lever_mode.h"
#include "app/levers/lever_state.h"
#include "app/levers/lever_translation.h"
#include "app/levers/lever_window.h"
#include "app/profiles/settings_store.h"
#include "app/ui/controls.h"
#include "app/ui/dialogs.h"
#include "app/ui/focus_watcher.h"
#include "app/ui/launcher.h"
#include "control/motrix.h"
#include "control/qxe_hid.h"
#include "runtime/event_loop.h"

namespace levrix {

class MainForm final : private LeverWindow,
                       private ButtonWindow,
                       private notchbox::ControlSite,
                       private notchbox::MotrixEvents {
  public:
    static constexpr Millis kPulseTimerInterval = 500;
    static constexpr Millis kHeldButtonInterval = 50;

    // Creates the window: its controls in their initial state, the six timers
    // (Timer1, Timer2 and Timer6 running; Timer3, Timer4 and Timer5 stopped)
    // and the hosted control Motrix1, bound to this window's handlers. The
    // loop, the device port, the key sink, the settings store and the dialogs
    // must outlive the window.
    MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys, SettingsStore& store,
             Dialogs& dialogs);
    // The same with the simulator launcher; a window made without one starts
    // nothing and finds no simulator folder.
    MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys, SettingsStore& store,
             Dialogs& dialogs, Launcher& launcher);
    // A window with a settings store of its own, empty and held in memory, and
    // scripted dialogs with no answers queued (lever tests).
    MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys);
    // Releases whatever key is still held, then destroys Motrix1 (which
    // closes the device).
    ~MainForm() override;
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // The control's initialisation from the window's saved form data, which
    // holds no property values: every property keeps its default and, in
    // this running host, the control opens the device. The connection state
    // becomes Connected or Absent and is logged. A failed device enumeration
    // leaves as notchbox::ControlError 13 (logged, state Absent).
    void initialiseMotrix1();

    // ---- connection to the controller -----------------------------------------
    // Absent: no controller was opened at start; Lost: it was open and has
    // gone; Connected: open.
    enum class ConnectionState { Connected, Lost, Absent };
    static constexpr Millis kReopenRetryInterval = 500;
    static constexpr Millis kReopenRetryTime = 10000;

    ConnectionState connectionState() const { return connection_; }
    // The state as one line in the window's language (German with none
    // selected), for the tooltips of the window and of the lamp Shape7;
    // connected while the guard waits for the simulator's window, it says so;
    // after a failed start of the chosen simulator, it says why.
    std::string connectionText() const;
    // Called whenever connectionState() or connectionText() changes, the
    // latter also by a language switch.
    std::function<void()> onConnectionChanged;
    // Where the window logs connection events, one line each without a
    // newline ("controller lost"); no log: nothing is logged.
    void setLog(std::function<void(std::string_view)> log) { log_ = std::move(log); }
    // Also called with each line the key-set loading logs (a missing set, a
    // value that cannot be used), where there is no log to read them in
    // (levrix-replay prints them on its standard error).
    std::function<void(std::string_view)> onKeySetReport;
    // A device that may be the controller has appeared (a DeviceWatcher's
    // onArrived). While the control is not open it is opened again with
    // Motrix1().Restart(); an open that fails (the new node may not yet be
    // accessible, or the enumeration fails) is tried again every 500 ms for
    // at most 10 s from this arrival, then given up (logged). Nothing happens
    // while the control is open, before initialiseMotrix1() or after close().
    void deviceArrived();

    // The key set the keys come from: the loaded profile's "keyset" (a
    // stored set, or a built-in one by its name), else the built-in set of
    // the mode and type.
    const KeyChoice& keyChoice() const { return keyChoice_; }
    // What the slot sends now, as a key set writes it ("Shift+F2",
    // "hold:Ctrl+Up"); empty for nothing. For the virtual controller's
    // tooltips.
    std::string keyStrokeText(std::size_t slot) const;

    // The fixed start state used until the start-up from the settings store
    // exists: the built-in steam profile "Dampf-Lok" (mode dampf, CheckBox1
    // ticked, the other reverse boxes and the dead zone clear, zero point
    // 120; factors train brake 2.7, throttle 5, engine brake 0, reverser 3.5),
    // the default calibration (indBrake 37..203, autoBrake 79..201, throttle
    // 35..206, reverser 57..227, bailOff 126..201), the four sent notches 0
    // and the German item of ComboBox2 selected. The mode handler runs as the
    // profile loader would run it. For tests that need the state without the
    // settings store; the program starts with FormCreate().
    void applyDefaultStartState();

    // The window's creation step: caption, the store's minimum content, the
    // profile list, the first profile loaded and taken into the lever state,
    // the stored language. A value the store leaves out (one it cannot use,
    // see SettingsStore::takeSkipReports) is reported and loads as a missing
    // one, so the rest of the store is used. A store failure ends it where it
    // happened and is reported; the window then runs with what was done so
    // far.
    void FormCreate();

    // Closing the window ends the program: the event loop is told to quit (so
    // running waits return at once), the timers stop, the control's events
    // are no longer handled and every key still held is released. The control
    // is destroyed, closing the device, with the window. Idempotent.
    void close();
    bool closed() const { return closed_; }

    // ---- controls, by their form names ----------------------------------------
    // A new control is a member below, named as in the window, and an entry of
    // controls_ in the constructor; its handler is bound there too.

    // The control named name, or nullptr.
    ui::Control* findControl(std::string_view name) const;
    const std::vector<ui::Control*>& controls() const { return controls_; }

  private:
    struct OwnPorts;
    MainForm(EventLoop& loop, notchbox::QxeHid& hid, KeySink& keys, SettingsStore* store,
             Dialogs* dialogs, std::unique_ptr<OwnPorts> own);

    std::unique_ptr<OwnPorts> ownPorts_;
    SettingsStore& store_;
    Dialogs& dialogs_;
    ui::RadioGroup modeGroup_;
    ui::RadioGroup typeGroup_;

  public:
    // Lever-assignment mode radios; selecting one runs its mode handler.
    ui::RadioButton gashebel{"gashebel", "Fahr- Hebel rechts", modeGroup_};
    ui::RadioButton kombihebell{"kombihebell", "Kombi- Fahr- Hebel +L", modeGroup_};
    ui::RadioButton kombihebelb{"kombihebelb", "Kombi- Fahr- Hebel +B", modeGroup_};
    ui::RadioButton dampf{"dampf", "Dampf-Lok", modeGroup_};
    ui::RadioButton ubahn{"ubahn", "U- (S) Bahn", modeGroup_};
    ui::RadioButton world{"world", "World of Subways 1", modeGroup_};
    // "R- Richtung": throttle, train brake and engine brake keys swapped.
    ui::CheckBox CheckBox6{"CheckBox6", "R- Richtung"};
    ui::CheckBox CheckBox1{"CheckBox1", "R- Richtung"};
    ui::CheckBox CheckBox4{"CheckBox4", "R- Richtung"};
    // Throttle dead zone on/off and its zero point (disabled while it is off).
    ui::CheckBox nullbereich{"nullbereich", "Null Bereich"};
    ui::ScrollBar ScrollBar1{"ScrollBar1", 80, 160, 120};
    // Interface language: item 0 German, 1 English, 2 Spanish; none at first.
    ui::ComboBox ComboBox2{"ComboBox2", {"Deutsch", "english", "Espa\xC3\xB1ol"}};
    // Zero point of the dead zone as a number.
    ui::Label Label15{"Label15", "120"};
    // Throttle position read-out.
    ui::Label Label16{"Label16", "Position: 0"};
    // Key-activity lamp: red while a key sequence runs. Set
    // Shape7.onColourChanged to hear of every change of colour.
    ui::Shape Shape7{"Shape7", ui::Colour::Lime};

    // Locomotive type radios and their pictures (only one picture shows).
    ui::RadioButton telok{"telok", "E-Lok", typeGroup_};
    ui::RadioButton tdiesel{"tdiesel", "Diesel-Lok", typeGroup_};
    ui::RadioButton tdampf{"tdampf", "Dampf-Lok", typeGroup_};
    ui::Image Image1{"Image1", true};
    ui::Image Image2{"Image2", false};
    ui::Image Image3{"Image3", false};
    // Factor fields: train brake, throttle, reverser, engine brake, and their
    // captions.
    ui::Edit Edit1{"Edit1", ""};
    ui::Edit Edit2{"Edit2", ""};
    ui::Edit Edit3{"Edit3", ""};
    ui::Edit edit4{"edit4", ""};
    ui::Label Label1{"Label1", "Brems- Hebelfaktor:"};
    ui::Label Label2{"Label2", "Fahr- Hebelfaktor:"};
    ui::Label Label3{"Label3", "Richtungs- Hebelfaktor:"};
    ui::Label Label4{"Label4", "Lokbrems- Hebelfaktor:"};
    // Lever diagram: independent brake lever, throttle lever, bail-off arrow.
    ui::Label Label8{"Label8", "Fahrhebel"};
    ui::Label Label11{"Label11", "Fahrhebel"};
    ui::Label Label12{"Label12", "---->"};
    // Lever diagram: the train brake lever and the reverser.
    ui::Label Label9{"Label9", "Zugbremse"};
    ui::Label Label10{"Label10", "Richtung"};
    // Panel titles and the version line.
    ui::Label Label6{"Label6", "Tastenbelegung"};
    ui::Label Label7{"Label7", "Hebel- Profile"};
    ui::Label Label13{"Label13", "Version 1.6"};
    // Caption of the simulator start button, the same in every language.
    ui::Label Label5{"Label5", "Start Train Simulator:"};
    // Lever calibration.
    ui::Button BitBtn5{"BitBtn5", "Kalibr."};
    // Profile exchange: import, export the selected profile, export all.
    ui::Button BitBtn6{"BitBtn6", "import"};
    ui::Button BitBtn7{"BitBtn7", "export 1"};
    ui::Button BitBtn8{"BitBtn8", "export..."};
    // Simulator start, and the controller's speaker (ticked at creation).
    ui::Button BitBtn1{"BitBtn1", "Start"};
    ui::CheckBox CheckBox7{"CheckBox7", "Lautsprecher"};
    // Profile list (sorted without regard to case) and profile commands:
    // save, new, delete the selected one, delete all added ones.
    ui::ComboBox ComboBox1{"ComboBox1", {}};
    ui::Button BitBtn3{"BitBtn3", "speichern"};
    ui::Button BitBtn4{"BitBtn4", "neu"};
    ui::Button BitBtn2{"BitBtn2", "l\xC3\xB6schen 1"};
    ui::Button BitBtn10{"BitBtn10", "l\xC3\xB6schen..."};

    // The window caption.
    const std::string& caption() const { return caption_; }
    // The language name read from the store at start-up; empty for none.
    const std::string& languageName() const { return languageName_; }

    // The selected mode radio as one value.
    LeverMode leverMode() const override;

    LeverState& leverState() { return lever_; }
    const LeverState& leverState() const { return lever_; }
    notchbox::Motrix& Motrix1() { return *motrix1_; }
    KeyOutput& keyOutput() { return keys_; }
    // Every event of Motrix1 is also shown to observer, just before the
    // window handles it (levrix-replay's event lines); nullptr for none.
    void setEventObserver(notchbox::MotrixEvents* observer) { eventObserver_ = observer; }
    // Timer 1..6 of the window.
    Timer& timer(int number);

    // ---- handlers ------------------------------------------------------------
    void Motrix1ThrottleChange(std::int16_t newVal) { levers_.Motrix1ThrottleChange(newVal); }
    void Motrix1IndBrakeChange(std::int16_t newVal) { levers_.Motrix1IndBrakeChange(newVal); }
    void Motrix1AutoBrakeChange(std::int16_t newVal) { levers_.Motrix1AutoBrakeChange(newVal); }
    void Motrix1ReverserChange(std::int16_t newVal) { levers_.Motrix1ReverserChange(newVal); }
    void Motrix1BailOffChange(std::int16_t newVal) { levers_.Motrix1BailOffChange(newVal); }
    // Buttons and switches: their keys by mode and locomotive type.
    void Motrix1ButtonChange(std::int16_t index, std::int16_t state) {
        buttons_.Motrix1ButtonChange(index, state);
    }
    void Motrix1Switch1Change(std::int16_t newVal) { buttons_.Motrix1Switch1Change(newVal); }
    void Motrix1Switch2Change(std::int16_t newVal) { buttons_.Motrix1Switch2Change(newVal); }
    // The controller is gone: a simulator must not be left with a key held
    // down, so every held key is released, and no key goes down until the
    // controller is open again. The connection state becomes Lost.
    void Motrix1Unplugged();

    void Timer1Timer() { levers_.Timer1Timer(); }
    void Timer2Timer() { levers_.Timer2Timer(); }
    void Timer3Timer() { levers_.Timer3Timer(); }
    void Timer4Timer() { levers_.Timer4Timer(); }
    void Timer5Timer() { levers_.Timer5Timer(); }
    // Held buttons: their keys go down again on every tick.
    void Timer6Timer() { buttons_.Timer6Timer(); }
    // See ButtonKeys::setPauseTimer6WhenIdle.
    void setPauseTimer6WhenIdle(bool on) { buttons_.setPauseTimer6WhenIdle(on); }
    // See LeverTranslation::setPauseWhenIdle.
    void setPausePulseTimersWhenIdle(bool on) { levers_.setPauseWhenIdle(on); }

    void Fahrtrichtung() { levers_.Fahrtrichtung(); }
    void ubahngeschw() { levers_.ubahngeschw(); }
    // Shows position within low..high as per cent on the LED digits; the
    // scale's direction follows CheckBox6.
    void LEDANzeige(std::int32_t position, std::int32_t low, std::int32_t high) override;

    // Mode handlers: each does nothing unless its own radio is selected.
    void gashebelClick() { modeClick(LeverMode::gashebel); }
    void kombihebellClick() { modeClick(LeverMode::kombihebell); }
    void kombihebelbClick() { modeClick(LeverMode::kombihebelb); }
    void dampfClick() { modeClick(LeverMode::dampf); }
    void ubahnClick() { modeClick(LeverMode::ubahn); }
    void worldClick() { modeClick(LeverMode::world); }
    // Enables the zero-point slider while the dead zone is ticked.
    void nullbereichClick();
    // The zero point moved: Label15 shows it.
    void ScrollBar1Change();
    // The operator picked a language: the window's captions and the mode
    // captions in it, then the choice is stored as "Sprache". A store failure
    // is reported after the captions have changed.
    void ComboBox2Change();
    // Lever calibration: three OK/Cancel boxes; on each OK the levers'
    // current readings become calibration bounds, in the lever state and in
    // the store. Cancel ends it; what earlier steps stored stays.
    void BitBtn5Click();

    // Locomotive type handlers: each shows its picture when its radio is
    // selected.
    void telokClick() { typeClick(telok, Image1); }
    void tdieselClick() { typeClick(tdiesel, Image2); }
    void tdampfClick() { typeClick(tdampf, Image3); }

    // Profile commands, run by the operator: pick a profile, save, new,
    // delete the selected one, delete all added ones. Each is one command: a
    // store failure ends it and is reported.
    void ComboBox1Change();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn2Click();
    void BitBtn10Click();

    // Profile exchange file, through the file dialogs (the default extension
    // is added to a name typed without one): export the selected profile,
    // export every profile of the list (values from the store, not the
    // window; the whole file is built before anything is written, so a
    // profile that cannot be written leaves no file), import (stores every
    // record with a usable name, names the others in its message, then
    // rebuilds the list and loads the selected profile). A file or store
    // failure ends the command and is reported.
    void BitBtn7Click();
    void BitBtn8Click();
    void BitBtn6Click();
    // Simulator start: BitBtn1 is disabled for the rest of the run, then
    // trainstart.
    void BitBtn1Click();
    // With a simulator chosen (simulatorProgram()), the request to start it:
    // a start that fails is logged, said in connectionText() (until the next
    // start or choice) and enables BitBtn1 again. Else the simulator folder
    // from the launcher's lookup (kept as it was when none is found), then
    // the request to start folder + "\train.exe" in that folder, whose
    // result is not examined.
    void trainstart();
    const std::string& simulatorDir() const { return simulatorDir_; }
    // The controller's speaker follows CheckBox7.
    void CheckBox7Click();

    // ---- the simulator and the focus guard --------------------------------------
    // BitBtn1's context menu: "Choose simulator..." and the check item "Keys
    // only into the simulator", in the window's language. The views show it
    // on BitBtn1, also while BitBtn1 is disabled (after the start), and
    // build it from startButtonMenu() each time it opens.
    ui::MenuItem chooseSimulatorItem{"chooseSimulator", "Simulator w\xC3\xA4hlen..."};
    ui::MenuItem keysOnlyIntoItem{"keysOnlyIntoSimulator", "Tasten nur in den Simulator", true};
    std::vector<ui::MenuItem*> startButtonMenu() { return {&chooseSimulatorItem, &keysOnlyIntoItem}; }
    // The program file dialog; a chosen program becomes the simulator
    // (stored). Cancel changes nothing.
    void chooseSimulatorClick();
    // Turns the focus guard on (for the simulator's program file name) or
    // off, and stores it. Where the focus cannot be told (Wayland) the item
    // is disabled and says why.
    void keysOnlyIntoSimulatorClick();

    // Where the window learns which program's window has the focus; set
    // before FormCreate(); nullptr (the default): the guard cannot be turned
    // on. Must outlive the window or be unset with nullptr.
    void setFocusWatcher(FocusWatcher* watcher);
    // The simulator program the operator chose, a path of this system; empty
    // for none (Start then starts the installation record's train.exe).
    const std::string& simulatorProgram() const { return simulatorProgram_; }
    // Chooses the simulator program (empty: none) and stores it, as the
    // launcher takes it (a relative path made absolute). A program the
    // launcher says can never be started is refused: logged, nothing
    // changes, false. With the guard on (or stored where it cannot act),
    // the guard follows the new program's file name. A store failure is
    // reported; the choice holds for this run.
    bool setSimulatorProgram(std::string path);
    // The program file name whose windows alone get keys; empty while the
    // guard is off.
    const std::string& keysOnlyInto() const { return keysOnlyInto_; }
    // Turns the guard on for programName (off for empty) and stores it. A
    // store failure is reported; the guard holds for this run. Where no
    // focus watcher can tell the focus, a programName that is not empty is
    // stored all the same, for a session that can, but the guard stays off
    // here: logged, false.
    bool setKeysOnlyInto(std::string programName);
    // The guard is on and the simulator's window does not have the focus:
    // every key was released and no key goes down until it has again.
    bool waitingForSimulatorWindow() const {
        return keys_.suspended(KeyOutput::Hold::Focus);
    }
    // The file name of the simulator the guard follows: that of the chosen
    // program, else "train.exe".
    std::string simulatorFileName() const;

    // The window's store routines. They leave store failures to the command
    // that runs them.
    // Creates the missing built-in profiles and calibration, removes "!Neu".
    void regerstmalig();
    // Fills ComboBox1 with the profile names; sets no item index.
    void reglesen();
    // Loads the selected profile into the profile controls (their handlers run
    // on real changes, radios before check boxes), the calibration into the
    // lever state and the profile's key set (loadKeySet).
    void reglesenwert();
    // Validates the four factor fields and, when all are valid, takes them
    // into the lever state (sent notches to 0); else fehlermeldung().
    void umw();
    // Reports the failed validation and reloads the selected profile.
    void fehlermeldung();
    // Writes the profile controls to the selected profile.
    void regspeichern();

  private:
    // LeverWindow: what the lever logic reads and writes.
    bool throttleReversed() const override { return CheckBox6.checked(); }
    bool trainBrakeReversed() const override { return CheckBox1.checked(); }
    bool locoBrakeReversed() const override { return CheckBox4.checked(); }
    bool deadZoneOn() const override { return nullbereich.checked(); }
    std::int32_t deadZonePoint() const override { return ScrollBar1.position(); }
    int languageIndex() const override { return ComboBox2.itemIndex(); }
    void setPositionReadout(const std::string& text) override { Label16.setText(text); }
    void setLamp(LampColour colour) override;

    // ButtonWindow: the locomotive type the button keys depend on.
    bool steamTypeSelected() const override;

    // ControlSite: this is a running host.
    bool AmbientUserMode() const override { return true; }

    // MotrixEvents: shown to the observer, then routed to the handlers above.
    void ButtonChange(std::int16_t index, std::int16_t state) override;
    void ReverserChange(std::int16_t v) override;
    void ThrottleChange(std::int16_t v) override;
    void AutoBrakeChange(std::int16_t v) override;
    void IndBrakeChange(std::int16_t v) override;
    void BailOffChange(std::int16_t v) override;
    void Switch1Change(std::int16_t v) override;
    void Switch2Change(std::int16_t v) override;
    void Unplugged() override;
    // Every event of the control passes here first.
    template <typename... Args>
    void observe(void (MotrixEvents::*event)(Args...), Args... args) {
        // Every event may change what the pulse timers read.
        levers_.wakePulseTimers();
        noticeReopen();
        if (eventObserver_ != nullptr) {
            (eventObserver_->*event)(args...);
        }
    }

    // The mode handler for mode m: dead-zone controls, resynchronised pulse
    // channels and the pulse timers the mode runs.
    void modeClick(LeverMode m);
    // Label8, Label11 and Label4 for mode m in the selected language; nothing
    // with no language selected.
    void setModeCaptions(LeverMode m);
    // The language step of the start-up: the stored name picks the language
    // (exactly "english" or the Spanish item text; anything else is German),
    // whose captions are set before its item of ComboBox2 is selected.
    void applyLanguage();
    // Which Spanish wording a caption set uses where the two differ.
    enum class CaptionSource { StartUp, Selector };
    // The window's caption and the captions of its controls in language 0..2
    // (the mode captions are set apart, by setModeCaptions).
    void applyCaptions(int language, CaptionSource source);
    void typeClick(const ui::RadioButton& radio, ui::Image& picture);
    // The profile controls as stored values, in the order they are written.
    std::vector<StoredValue> profileControlValues() const;
    // ComboBox1Change without its own error boundary.
    void selectProfile();
    // The language index for messages, 0 with none selected.
    std::size_t messageLanguage() const;
    // asCommand that also reports a file failure or a refused export.
    template <typename F>
    void asFileCommand(F&& command);
    // Writes the records of the named profiles to a file chosen with the save
    // dialog, then shows done.
    void exportProfiles(const std::vector<std::string>& names, const char* done);
    // Runs command; a failure ends it and goes to the error report, so that
    // no exception ends the program (only a dialog script's end passes).
    // What the store left out meanwhile is reported too.
    template <typename F>
    void asCommand(F&& command) {
        try {
            command();
        } catch (const StoreError& e) {
            reportSkipped();
            dialogs_.errorReport(e.what());
        } catch (const DialogsAbort&) {
            throw;
        } catch (const std::bad_alloc&) {
            dialogs_.errorReport("not enough memory to finish the command");
        } catch (const std::exception& e) {
            dialogs_.errorReport(e.what());
        }
        reportSkipped();
    }
    // Reports, each in its own error report, what the store has left out of
    // its reads since the last time (a value it cannot use).
    void reportSkipped();
    std::unique_ptr<Timer> makeTimer(Millis interval, void (MainForm::*tick)());
    // Takes the key set the profile names. A set that does not exist is
    // logged and named in the lamp's tooltip, and the built-in keys apply;
    // each value of the set that cannot be used is logged, and its slot sends
    // nothing.
    void loadKeySet(const std::string& profile);
    // "key set X is missing ..." in the window's language, or empty.
    std::string keySetNoticeText() const;
    // Connection bookkeeping (main_form_connection.cpp).
    void log(std::string_view line) const;
    void setConnection(ConnectionState state);
    // Announces the connection text when a language switch changed it.
    void connectionTextMayHaveChanged();
    // One open attempt of a reconnect; true when the control is open.
    bool tryReopen();
    void reopenTimerTimer();
    // The control was re-opened by someone other than deviceArrived (a
    // Restart of the host): the window takes it as connected again.
    void noticeReopen();

    EventLoop& loop_;
    KeyOutput keys_;
    LeverState lever_;
    std::vector<ui::Control*> controls_;
    std::unique_ptr<Timer> timer1_;
    std::unique_ptr<Timer> timer2_;
    std::unique_ptr<Timer> timer3_;
    std::unique_ptr<Timer> timer4_;
    std::unique_ptr<Timer> timer5_;
    std::unique_ptr<Timer> timer6_;
    KeyChoice keyChoice_;
    // The missing set the loaded profile names; empty when none is missing.
    std::string missingKeySet_;
    LeverTranslation levers_;
    ButtonKeys buttons_;
    bool closed_ = false;
    std::string caption_ = "LEVRIX";
    std::string languageName_;
    // The too long profile values reported so far, each reported once.
    std::set<std::string> reportedTooLong_;
    // Result of the last validation, carried from umw to fehlermeldung.
    bool factorParseError_ = false;
    bool factorRangeError_ = false;
    notchbox::MotrixEvents* eventObserver_ = nullptr;
    // The simulator launcher; nullptr for none.
    Launcher* launcher_ = nullptr;
    std::string simulatorDir_;
    // The simulator and the focus guard (main_form_simulator.cpp).
    std::string simulatorProgram_;
    // Why the last start of the chosen program failed (the launcher's
    // words); empty after a start that succeeded, and before any.
    std::string startFailure_;
    // The guard's program while the guard is on here; and the operator's
    // choice as stored (TastenNurIn's file name), kept also where the focus
    // cannot be told and the guard therefore stays off.
    std::string keysOnlyInto_;
    std::string keysOnlyIntoChoice_;
    FocusWatcher* focusWatcher_ = nullptr;
    // The guard's part of the start-up: the stored choice, then the guard.
    void readSimulatorSettings();
    // The program as the launcher takes it (empty: none, taken as it is).
    ChosenProgram checkedSimulatorProgram(std::string_view path);
    // Makes a checked program the simulator and stores it.
    void useSimulatorProgram(std::string path);
    // Stores the guard's program as the operator's choice.
    void storeKeysOnlyIntoChoice(std::string programName);
    // "Simulator not started: WHY" in the window's language.
    std::string startFailureText() const;
    // Starts or stops watching for keysOnlyInto_.
    void applyFocusGuard();
    void focusChanged(bool simulatorFocused);
    // The menu items' captions and state in the window's language.
    void updateStartButtonMenu();
    // "waiting for the simulator's window" in the window's language.
    std::string waitingText() const;
    // Connection to the controller.
    bool motrixInitialised_ = false;
    ConnectionState connection_ = ConnectionState::Absent;
    std::string announcedConnectionText_;
    std::function<void(std::string_view)> log_;
    std::unique_ptr<Timer> reopenTimer_;
    Millis reopenDeadline_ = 0;
    std::string lastReopenError_;
    // Last: destroyed first, so no event reaches a half-destroyed window.
    std::unique_ptr<notchbox::Motrix> motrix1_;
};

}  // namespace levrix
