#pragma once

// The profile exchange file on disk: Windows-1252 bytes in, records out, and
// the other way round; reading a whole file and replacing a file in one step.
//
// An export builds and encodes every record before anything is written, and
// writes the file through a temporary file beside it that is renamed over the
// target at the end: a refused or failed export leaves no file and no partial
// file behind, and an existing file of that name stays as it was.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/profiles/exchange_file.h"

namespace levrix {

// A file that could not be read or written; the message names the file and
// the reason ("cannot open the file \"x.lvx\": No such file or directory").
class ExchangeIoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The records as the file's bytes: each record's 15 lines ended by CR LF, in
// Windows-1252. Throws ExchangeFileError naming the first profile that cannot
// be written: a name or value with CR, LF or 0x1A, or a character
// Windows-1252 cannot hold.
std::string encodeExchangeFile(const std::vector<ExchangeRecord>& records);

// The records of a file's bytes (Windows-1252; every byte is a character).
std::vector<ExchangeRecord> decodeExchangeFile(std::string_view bytes);

// path with "." + extension appended when its file name (the part after the
// last slash or backslash) has none, i.e. holds no dot after its first
// character. A file dialog adds the default extension this way to a name the
// operator typed without one.
std::string withDefaultExtension(std::string_view path, std::string_view extension);

// The whole content of the file at path (UTF-8), read in pieces. Throws
// ExchangeIoError when it cannot be read, when it is not a regular file (a
// folder, a device, a FIFO, a socket; links are followed) and when it holds
// more than maxSize bytes, which are then not read.
std::string readWholeFile(const std::string& path, std::size_t maxSize = kMaxExchangeFileSize);

// Writes bytes to a temporary file beside path and renames it to path,
// replacing a file of that name. On failure the temporary file is removed,
// path is as it was, and ExchangeIoError is thrown.
void replaceFile(const std::string& path, std::string_view bytes);

}  // namespace levrix
