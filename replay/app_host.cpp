/*
 * Plays a scenario against the complete application: start() builds the main window and opens the
 * controller, operatorCommand() turns scenario lines into what a person would do at that window,
 * and finish() closes it. The lamp, the dialogs, the keys and the answers to "show" go to one
 * shared trace. There is no form until start() has run, and operatorCommand() and control() rely
 * on it.
 */
#include "replay/app_host.h"

#include <iostream>

#include "app/levers/lever_state.h"
#include "runtime/text_encoding.h"

namespace levrix::replay {

AppHost::AppHost(EventLoop& loop, notchbox::QxeHid& hid, Trace& trace, SettingsStore& store,
                 bool events, bool timersAlwaysRun)
    : loop_(loop),
      hid_(hid),
      trace_(trace),
      store_(store),
      events_(events),
      timersAlwaysRun_(timersAlwaysRun),
      eventTrace_(trace),
      keys_(loop, trace.stream()),
      launcher_(store, trace) {
    dialogs_.onLine = [this](const std::string& line) { trace_.line(line); };
}

// The form is declared last and so destroyed first, while the keys, dialogs and launcher it was
// given still exist.
AppHost::~AppHost() = default;

void AppHost::start() {
    form_ = std::make_unique<MainForm>(loop_, hid_, keys_, store_, dialogs_, launcher_);
    // The flag is turned round here: timersAlwaysRun means that neither kind of timer pauses when
    // idle.
    form_->setPauseTimer6WhenIdle(!timersAlwaysRun_);
    form_->setPausePulseTimersWhenIdle(!timersAlwaysRun_);
    // These reports go to standard error, which keeps them out of the trace.
    form_->onKeySetReport = [](std::string_view line) {
        std::cerr << "levrix-replay: " << printableText(line) << "\n";
    };
    form_->Shape7.onColourChanged = [this](ui::Colour c) {
        trace_.line("lamp " + std::string(ui::colourName(c)));
    };
    // Attached before the control is created, so the events of the first opening are traced too.
    if (events_) {
        form_->setEventObserver(&eventTrace_);
    }
    // Creating the window creates the control, which opens the controller;
    // then the window's creation step reads the settings store, loads the
    // first profile and applies the language.
    try {
        form_->initialiseMotrix1();
    } catch (const notchbox::ControlError& e) {
        // A controller that cannot be opened becomes a trace line, and the run goes on to
        // FormCreate().
        trace_.line("error " + traceText(e.description()));
    }
    form_->FormCreate();
}

// Does nothing when start() never built the form or a "quit" line has closed it already.
void AppHost::finish() {
    // The end of the scenario ends the program, as closing the window does.
    if (form_ && !form_->closed()) {
        form_->close();
    }
}

// Never returns a missing control: a wrong name ends in a ScenarioError with its line, so callers
// use the result unchecked.
ui::Control& AppHost::control(const Command& c, std::size_t arg) {
    ui::Control* found = form_->findControl(c.arg(arg));
    if (found == nullptr) {
        throw ScenarioError(c.line, "the window has no control named \"" + c.arg(arg) + "\"");
    }
    return *found;
}

void AppHost::operatorCommand(const Command& c) {
    const std::string& n = c.name();
    // The form object outlives its closing, so its state can still be shown and the store dumped
    // afterwards.
    if (form_->closed() && n != "show" && n != "dump-store" && n != "answer") {
        throw ScenarioError(c.line, "the window has been closed");
    }
    if (n == "show") {
        show(c);
    } else if (n == "dump-store") {
        expectArgs(c, 0, 0, "dump-store");
        dumpStore();
    } else if (n == "quit") {
        expectArgs(c, 0, 0, "quit");
        form_->close();
    } else if (n == "click") {
        expectArgs(c, 1, 1, "click NAME");
        control(c, 0).click();  // a disabled or hidden control ignores the click
    } else if (n == "select") {
        expectArgs(c, 2, 2, "select NAME TEXT");
        // An unknown name has thrown already, so null here means a control of another type.
        auto* list = dynamic_cast<ui::ComboBox*>(&control(c, 0));
        if (list == nullptr) {
            throw ScenarioError(c.line, "\"" + c.arg(0) + "\" is not a drop-down list");
        }
        const int index = list->indexOf(c.arg(1));
        if (index < 0) {
            throw ScenarioError(c.line, "\"" + c.arg(0) + "\" has no item \"" + c.arg(1) + "\"");
        }
        list->choose(index);
    } else if (n == "slide") {
        expectArgs(c, 2, 2, "slide NAME VALUE");
        auto* bar = dynamic_cast<ui::ScrollBar*>(&control(c, 0));
        if (bar == nullptr) {
            throw ScenarioError(c.line, "\"" + c.arg(0) + "\" is not a scroll bar");
        }
        bar->setPosition(static_cast<int>(parseNumber(c, 1, bar->min(), bar->max(), "VALUE")));
    } else if (n == "type") {
        expectArgs(c, 2, 2, "type NAME TEXT");
        auto& target = control(c, 0);
        // This check is what permits the static_cast below.
        if (target.kind() != ui::ControlKind::Edit) {
            throw ScenarioError(c.line, "\"" + c.arg(0) + "\" is not an edit field");
        }
        // The operator cannot type into a disabled or hidden field.
        if (target.enabled() && target.visible()) {
            static_cast<ui::TextControl&>(target).setText(c.arg(1));
        }
    } else if (n == "answer") {
        answer(c);
    } else {
        throw ScenarioError(c.line, "unknown command \"" + n + "\"");
    }
}

void AppHost::answer(const Command& c) {
    constexpr const char* usage = "answer yes|no|ok|cancel|text \"NAME\"|file \"PATH\"";
    expectArgs(c, 1, 2, usage);
    const std::string& word = c.arg(0);
    const bool withText = word == "text" || word == "file";
    // "text" and "file" need a second argument and the other words must not have one: "answer yes"
    // passes, "answer yes now" and "answer file" are refused.
    if (c.argc() != (withText ? 2u : 1u)) {
        throw ScenarioError(c.line, std::string("usage: ") + usage);
    }
    if (word == "yes") {
        dialogs_.queue(DialogAnswer::yes());
    } else if (word == "no") {
        dialogs_.queue(DialogAnswer::no());
    } else if (word == "ok") {
        dialogs_.queue(DialogAnswer::ok());
    } else if (word == "cancel") {
        dialogs_.queue(DialogAnswer::cancel());
    } else if (word == "text") {
        dialogs_.queue(DialogAnswer::withText(c.arg(1)));
    } else if (word == "file") {
        dialogs_.queue(DialogAnswer::file(c.arg(1)));
    } else {
        throw ScenarioError(c.line, std::string("usage: ") + usage);
    }
}

// "window" and "lever" are matched before control names, so they never reach the lookup.
void AppHost::show(const Command& c) {
    expectArgs(c, 1, 1, "show NAME");
    if (c.arg(0) == "window") {
        trace_.line("show window caption=" + traceText(form_->caption()));
        return;
    }
    if (c.arg(0) == "lever") {
        std::string text = "show lever";
        for (const auto& [name, value] : leverStateFields(form_->leverState())) {
            text += ' ' + name + '=' + value;
        }
        trace_.line(text);
        return;
    }
    trace_.line("show " + c.arg(0) + ' ' + control(c, 0).describe());
}

void AppHost::dumpStore() {
    for (const auto& key : store_.dump()) {
        // The key gets a line of its own first, so one without values still shows.
        trace_.line("store " + traceText(key.path));
        for (const auto& value : key.values) {
            trace_.line("store " + traceText(key.path) + ' ' + value.name + '=' +
                        traceText(value.text));
        }
    }
}

}  // namespace levrix::replay
