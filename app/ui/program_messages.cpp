/*
 * Builds the texts of two message boxes about key output on Linux desktops and supplies a caption.
 * Both builders work alike: the language index picks a branch, which joins a fixed opening, the
 * caller's reason and fixed advice about /dev/uinput into one string. Nothing is kept between
 * calls, and the reason goes in as it comes, untranslated.
 */
#include "app/ui/program_messages.h"

namespace levrix::ui {

// The order of the appends puts the reason between its label and the advice. With language 1 and
// the reasons "no access" the middle reads "Reason: no access", then a blank line; empty reasons
// leave the label with nothing after it.
std::string keysPrintedMessage(int language, std::string_view reasons) {
    std::string text;
    switch (language) {
        case 1:
            text =
                "LEVRIX cannot type keys on this desktop, so they are only printed on "
                "standard output.\n\nReason: ";
            text += reasons;
            text +=
                "\n\nAllow access to /dev/uinput (see README, \"Linux permissions\") or start "
                "LEVRIX in an X11 session, then start it again.";
            break;
        case 2:
            text =
                "LEVRIX no puede pulsar teclas en este escritorio; por eso solo las escribe en "
                "la salida est\xC3\xA1ndar.\n\nMotivo: ";
            text += reasons;
            // Accented letters are UTF-8 bytes in hex escapes. An escape takes in every hex digit
            // that follows, so the literal is closed after the A9 byte: otherwise the a of "ase"
            // would count as part of the number.
            text +=
                "\n\nPermita el acceso a /dev/uinput (v\xC3\xA9"
                "ase README, \"Linux "
                "permissions\") o inicie LEVRIX en una sesi\xC3\xB3n X11 y vuelva a iniciarlo.";
            break;
        // Index 0 has no case of its own and arrives here with the unknown ones, so the text never
        // stays empty.
        default:
            text =
                "LEVRIX kann auf diesem Desktop keine Tasten senden und gibt sie deshalb nur "
                "auf der Standardausgabe aus.\n\nGrund: ";
            text += reasons;
            text +=
                "\n\nErlauben Sie den Zugriff auf /dev/uinput (siehe README, \"Linux "
                "permissions\") oder melden Sie sich in einer X11-Sitzung an, und starten Sie "
                "LEVRIX dann neu.";
            break;
    }
    return text;
}

std::string keysReachX11OnlyMessage(int language, std::string_view uinputError) {
    std::string text;
    switch (language) {
        case 1:
            text =
                "On this Wayland desktop LEVRIX sends keys through the X server (XTest): they "
                "reach X11 programs and Wine windows only, not Wayland windows.\n\nReason: ";
            text += uinputError;
            text +=
                "\n\nAllow access to /dev/uinput (see README, \"Linux permissions\") so that keys "
                "reach every window, then start LEVRIX again.";
            break;
        case 2:
            text =
                "En este escritorio Wayland, LEVRIX env\xC3\xAD"
                "a las teclas a trav\xC3\xA9"
                "s del "
                "servidor X (XTest): solo llegan a los programas X11 y a las ventanas de Wine, no "
                "a las ventanas Wayland.\n\nMotivo: ";
            text += uinputError;
            text +=
                "\n\nPermita el acceso a /dev/uinput (v\xC3\xA9"
                "ase README, \"Linux "
                "permissions\") para que las teclas lleguen a todas las ventanas y vuelva a "
                "iniciar LEVRIX.";
            break;
        default:
            // The literal is closed before "ber" because b is a hex digit too.
            text =
                "Auf diesem Wayland-Desktop sendet LEVRIX die Tasten \xC3\xBC"
                "ber den X-Server "
                "(XTest): Sie erreichen nur X11-Programme und Wine-Fenster, keine "
                "Wayland-Fenster.\n\nGrund: ";
            text += uinputError;
            text +=
                "\n\nErlauben Sie den Zugriff auf /dev/uinput (siehe README, \"Linux "
                "permissions\"), damit die Tasten jedes Fenster erreichen, und starten Sie LEVRIX "
                "dann neu.";
            break;
    }
    return text;
}

// The view points at a literal, so it stays valid for the whole run.
std::string_view programMessageCaption() {
    return "LEVRIX";
}

}  // namespace levrix::ui
