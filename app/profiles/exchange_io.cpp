/*
 * Converts profile records to and from Windows-1252 bytes, and reads or replaces whole files
 * without looking at their format. An import passes the result of readWholeFile() to
 * decodeExchangeFile(). File errors become ExchangeIoError with the path and a reason, while a
 * record that cannot be encoded becomes ExchangeFileError. Streams carry no reason of their own,
 * so errno is set to zero before an open or close; otherwise an older error could be reported as
 * the cause.
 */
#include "app/profiles/exchange_io.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/text_encoding.h"

namespace levrix {

namespace {

namespace fs = std::filesystem;

// Goes through char8_t because a path built from plain char is read in the platform's narrow
// encoding, which on Windows need not be UTF-8.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string inQuotes(std::string_view path) {
    return "\"" + std::string(path) + "\"";
}

// The reason the last failed file operation left in errno.
std::string reason(int error) {
    if (error == 0) {
        return "the system gave no reason";
    }
    return std::generic_category().message(error);
}

// Uses MiB only when the division is exact: 8388608 gives "8 MiB", 1000 gives "1000 bytes".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string encodeExchangeFile(const std::vector<ExchangeRecord>& records) {
    std::string bytes;
    for (const ExchangeRecord& record : records) {
        // Encoding one record at a time lets the error name the profile that failed.
        Windows1252Text encoded = utf8ToWindows1252(writeExchangeRecord(record));
        if (!encoded.ok()) {
            throw ExchangeFileError("the profile \"" + record.name +
                                    "\" cannot be exported: " + encoded.error->message());
        }
        bytes += encoded.bytes;
    }
    return bytes;
}

std::vector<ExchangeRecord> decodeExchangeFile(std::string_view bytes) {
    return readExchangeRecords(windows1252ToUtf8(bytes));
}

std::string withDefaultExtension(std::string_view path, std::string_view extension) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The search starts at index 1 so a leading dot does not count. With the extension "lvx", ".a"
    // becomes ".a.lvx" and "dir.d/a" becomes "dir.d/a.lvx", while "a.b" stays as it is.
    if (name.size() > 1 && name.find('.', 1) != std::string_view::npos) {
        return std::string(path);
    }
    return std::string(path) + "." + std::string(extension);
}

std::string readWholeFile(const std::string& path, std::size_t maxSize) {
    const fs::path p = toPath(path);
    std::error_code ec;
    // This form of status() reports through ec instead of throwing. A missing file or a failed
    // query is let through to the open below, where errno supplies the reason.
    const fs::file_type type = fs::status(p, ec).type();
    if (type == fs::file_type::directory) {
        throw ExchangeIoError("cannot open the file " + inQuotes(path) + ": it is a folder");
    }
    // A device or a FIFO could block the window or never end (a link to
    // /dev/zero); an exchange file is always a regular file.
    if (type != fs::file_type::regular && type != fs::file_type::not_found &&
        type != fs::file_type::none) {
        throw ExchangeIoError("cannot open the file " + inQuotes(path) +
                              ": it is not a regular file (a device, a FIFO or a socket)");
    }
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        throw ExchangeIoError("cannot open the file " + inQuotes(path) + ": " + reason(errno));
    }
    std::string content;
    char buffer[65536];
    // The last read usually comes up short and fails, but gcount() still tells how much arrived. A
    // file of 70000 bytes gives 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (content.size() > maxSize) {
            throw ExchangeIoError("cannot read the file " + inQuotes(path) +
                                  ": it is larger than " + sizeText(maxSize) +
                                  ", far more than a file of profiles holds");
        }
    }
    if (in.bad()) {
        throw ExchangeIoError("cannot read the file " + inQuotes(path) + ": " + reason(errno));
    }
    return content;
}

void replaceFile(const std::string& path, std::string_view bytes) {
    const fs::path target = toPath(path);
    fs::path temp = target;
    // The temporary file is in the target's folder, so the rename does not have to cross file
    // systems.
    temp += ".levrix-tmp";
    // This never returns. Its removal ignores errors so that a missing temporary file does not
    // hide the real cause.
    const auto fail = [&](const std::string& what, const std::string& why) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw ExchangeIoError("cannot " + what + " the file " + inQuotes(path) + ": " + why);
    };

    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
        fail("create", reason(errno));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
        // Saved first because close() may change errno.
        const int error = errno;
        out.close();
        fail("write", reason(error));
    }
    errno = 0;
    out.close();
    // Closing can fail too, and the rename must wait for its success, or an incomplete file could
    // replace the target.
    if (out.fail()) {
        fail("write", reason(errno));
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fail("write", ec.message());
    }
}

}  // namespace levrix
