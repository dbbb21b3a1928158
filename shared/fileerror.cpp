#include "fileerror.h"

#include <cerrno>
#include <cstring>

EInOutError::EInOutError(int code)
    : EInOutError(code, fileErrorMessage(code))
{ }

EInOutError::EInOutError(int code, const std::string &message)
    : std::runtime_error(message)
    , ErrorCode(code)
{ }

std::string fileErrorMessage(int code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

std::string systemFailure(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// The one place where the platform's error numbers meet the message table.
#ifdef _WIN32

// Windows error codes are the numbers the table was written for.
EInOutError EInOutError::fromSystemError(int systemError)
{
    return EInOutError(systemError);
}

#else

EInOutError EInOutError::fromSystemError(int systemError)
{
    switch (systemError) {
    case ENOENT:
        return EInOutError(FileErrorCode::NotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
        return EInOutError(FileErrorCode::InvalidName);
    case EMFILE:
    case ENFILE:
        return EInOutError(FileErrorCode::TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return EInOutError(FileErrorCode::AccessDenied);
    case ENOSPC:
    case EFBIG: // past the file size limit (ulimit -f)
        return EInOutError(FileErrorCode::DiskFull);
    default:
        // errno numbers collide with the table's (EIO is 5), so they bypass it.
        return EInOutError(systemError, "I/O error " + std::to_string(systemError));
    }
}

#endif
