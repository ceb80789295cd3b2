#pragma once

// The record format of the profile exchange file, as pure functions on text.
//
// A file is a sequence of records and nothing else: no header, no count, no
// end marker. A record is 15 lines: the profile name, then the profile's 14
// values in the order of kExchangeValueOrder, each line ended by CR LF.
//
// Reading is lenient where old or hand-edited files differ: a line ends at
// CR LF, at CR alone or at LF alone; the byte 0x1A ends the data wherever it
// stands. A last record cut short by the end of the data is marked
// incomplete, and an import does not store it: its missing values would
// otherwise overwrite a stored profile with empty text.
//
// These functions work on the file's text line by line and never look inside
// a line, so they give the same result on the Windows-1252 bytes of the file
// and on its UTF-8 conversion (CR, LF and 0x1A never occur inside a UTF-8
// sequence). The file on disk is Windows-1252: convert with
// windows1252ToUtf8() after reading and utf8ToWindows1252() before writing
// (runtime/text_encoding.h).

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace levrix {

// The profile values as a record carries them, lines 2 to 15.
inline constexpr std::array<std::string_view, 14> kExchangeValueOrder = {
    "bremse",  "gas",     "lokbremse", "reverser", "xlok",   "yhebel", "zhaken1",
    "zhaken3", "zhaken5", "zhaken7",   "nullwert", "dummy1", "dummy2", "dummy3",
};

inline constexpr std::size_t kExchangeRecordLines = 1 + kExchangeValueOrder.size();

// Bounds of what an import takes. A profile value is a short number or word
// and a name a few words, so 255 characters (a registry key name's limit) is
// plenty for either; a file of every profile a person could keep is a few
// hundred kilobytes, so 8 MiB leaves room for tens of thousands of profiles
// and still keeps a wrong file (a disk image, /dev/zero) out of memory.
inline constexpr std::size_t kMaxExchangeTextLength = 255;
inline constexpr std::size_t kMaxExchangeFileSize = 8 * 1024 * 1024;

struct ExchangeRecord {
    std::string name;
    // Texts in the order of kExchangeValueOrder; a value the store does not
    // hold is empty text.
    std::array<std::string, kExchangeValueOrder.size()> values;
    // False for a last record that the end of the data cut short; its
    // missing lines are empty text.
    bool complete = true;

    bool operator==(const ExchangeRecord&) const = default;
};

// A record that cannot be written without changing what is read back.
class ExchangeFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The lines of a file's content, by the reading rules above. An empty file,
// or one that starts with 0x1A, has no lines; a last line without a line end
// is a line.
std::vector<std::string> splitExchangeLines(std::string_view content);

// The records of a file's content, in file order. A record cut short by the
// end of the data is completed with empty lines and marked incomplete.
std::vector<ExchangeRecord> readExchangeRecords(std::string_view content);

// One record as 15 lines, each ended by CR LF. Throws ExchangeFileError when
// the name or a value holds CR, LF or 0x1A: written out, such a text would
// split or end the record when the file is read back.
std::string writeExchangeRecord(const ExchangeRecord& record);

// Whether an imported record may be stored under its name: a profile name
// from a file may address only its own key directly below the application
// key. Refused are names that are empty after trimming spaces, that equal
// "Kalibrierung" or "!Neu" without regard to case (after trimming), that
// hold a backslash or a control character (C0, DEL or C1), and text that is
// not valid UTF-8.
bool isStorableProfileName(std::string_view name);

// Why an imported record (UTF-8 text) is not stored.
enum class ImportRefusal {
    None,
    Incomplete,  // cut short by the end of the file
    Name,        // isStorableProfileName is false, or the name is too long
    Value,       // a value longer than kMaxExchangeTextLength characters, or
                 // holding a NUL, which the settings store cannot hold
};
ImportRefusal checkImportRecord(const ExchangeRecord& record);

}  // namespace levrix
