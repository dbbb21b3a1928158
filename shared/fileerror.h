#pragma once

#include <stdexcept>
#include <string>

// A failed file operation, carrying the code whose message the user sees.
class EInOutError : public std::runtime_error
{
public:
    // A code of the message table (2, 3, 4, 5, 100, 101, 106) or any other code.
    explicit EInOutError(int code);

    // An operating-system error: the listed ones take the table's codes, any other
    // keeps its own number and reads "I/O error n".
    static EInOutError fromSystemError(int systemError);

    int ErrorCode;

private:
    EInOutError(int code, const std::string &message);
};

// "File not found", "I/O error 32", ...
std::string fileErrorMessage(int code);

// "<what>: <the system's text for errno>", for a failed step the media
// service reports in words rather than as a code.
std::string systemFailure(const std::string &what);

// Codes that are not operating-system errors.
namespace FileErrorCode {
constexpr int NotFound = 2;
constexpr int InvalidName = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int SharingViolation = 32;
constexpr int DiskFull = 112;
} // namespace FileErrorCode
