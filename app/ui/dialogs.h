#pragma once

// Dialogs: the modal boxes the main window opens. Each call returns when the
// operator has answered. The desktop program shows real dialogs; tests and
// levrix-replay answer them from a script (scripted_dialogs.h).

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace levrix {

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageIcon { Information, Warning, Error, Question };
enum class MessageResult { Ok, Cancel, Yes, No };

// The file dialogs of the profile exchange: default extension and filter.
inline constexpr std::string_view kExchangeExtension = "lvx";
inline constexpr std::string_view kExchangeFilter = "Levrix|*.lvx";

// Thrown by a Dialogs implementation that ends the whole run instead of
// answering (a script with no answer for the dialog). Commands let it pass
// where they report every other failure to the operator.
class DialogsAbort : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // A message box; returns the button chosen (one of buttons).
    virtual MessageResult message(std::string_view text, std::string_view caption,
                                  MessageButtons buttons, MessageIcon icon) = 0;

    // The name prompt with its edit field starting as initial; the text on
    // OK, std::nullopt on Cancel.
    virtual std::optional<std::string> prompt(std::string_view prompt, std::string_view caption,
                                              std::string_view initial) = 0;

    // File dialogs with kExchangeExtension and kExchangeFilter; the chosen
    // path, std::nullopt on Cancel.
    virtual std::optional<std::string> saveFile() = 0;
    virtual std::optional<std::string> openFile() = 0;
    // The file dialog that picks the simulator's program file, starting at
    // current (a program path, may be empty); the chosen path, std::nullopt
    // on Cancel.
    virtual std::optional<std::string> chooseProgram(std::string_view current) = 0;

    // An error that ended an operator's command (a store or file failure),
    // shown the way the window toolkit reports an unhandled error.
    virtual void errorReport(std::string_view text) = 0;

    // Progress of a long command (an import): done of total steps so far.
    // Called repeatedly; done == total ends it. The default shows nothing.
    virtual void progress(std::size_t done, std::size_t total) {
        (void)done;
        (void)total;
    }
};

}  // namespace levrix
