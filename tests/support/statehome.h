#pragma once

#include "scopedenv.h"
#include "tempdir.h"

#include <string>

// Points XDG_STATE_HOME at a fresh folder for the scope, so the takes a test
// records are kept there and nowhere else.
class ScopedStateHome
{
public:
    const std::string &path() const { return m_folder.path(); }
    std::string takes() const { return m_folder.path() + "/larkhaven/takes"; }

private:
    TempDir m_folder;
    ScopedEnv m_variable {"XDG_STATE_HOME", m_folder.path().c_str()};
};
