#pragma once

#include "tempdir.h"

#include <cstdlib>
#include <optional>
#include <string>

// Points XDG_STATE_HOME at a fresh folder for the scope, so the takes a test
// records are kept there and nowhere else.
class ScopedStateHome
{
public:
    ScopedStateHome()
    {
        if (const char *previous = std::getenv("XDG_STATE_HOME"))
            m_previous = previous;
        setenv("XDG_STATE_HOME", m_folder.path().c_str(), 1);
    }
    ~ScopedStateHome()
    {
        if (m_previous)
            setenv("XDG_STATE_HOME", m_previous->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    ScopedStateHome(const ScopedStateHome &) = delete;
    ScopedStateHome &operator=(const ScopedStateHome &) = delete;

    const std::string &path() const { return m_folder.path(); }
    std::string takes() const { return m_folder.path() + "/larkhaven/takes"; }

private:
    TempDir m_folder;
    std::optional<std::string> m_previous;
};
