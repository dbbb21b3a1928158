#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Permission bits do not stop root, and the tests run as root in CI: while this
// lives, the process acts as the unprivileged user "nobody" so they do.
class Unprivileged
{
public:
    static constexpr uid_t nobody = 65534;

    Unprivileged()
    {
        if (geteuid() != 0)
            return;
        if (seteuid(nobody) != 0)
            throw std::runtime_error("cannot drop privileges");
        m_dropped = true;
    }
    ~Unprivileged()
    {
        if (m_dropped && seteuid(0) != 0)
            std::terminate();
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

private:
    bool m_dropped = false;
};

// Lets the unprivileged user into a test's folder.
inline void openToEveryone(const std::string &folder)
{
    if (chmod(folder.c_str(), 0777) != 0)
        throw std::runtime_error("cannot open " + folder);
}
