#pragma once

// The record format of the profile exchange file, as pure functions on text.
//
// A file is a sequence of records and nothing else: no header, no count, no
// end marker. A record is 15 lines: the profile name, then the profile's 14
// values in the order of kExchangeValueOrder, each line ended by CR LF.
//
// Reading is lenient where old or hand-edited files differ: a line ends at
// CR LF, at CR alone or at LF alone; the byte 0x1A ends the data wherever it
// stands; lines may be of any length; lines missing from a short last record
// read as empty text.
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

struct ExchangeRecord {
    std::string name;
    // Texts in the order of kExchangeValueOrder; a value the store does not
    // hold is empty text.
    std::array<std::string, kExchangeValueOrder.size()> values;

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
// end of the data is completed with empty lines.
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

}  // namespace levrix
