#pragma once

#include <cstdio>
#include <cstdlib>

// A broken rule ends the run with the rule's text: libFuzzer keeps the input
// as a finding, and a regression run names what broke.
inline void require(bool holds, const char *rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken rule: %s\n", rule);
    std::abort();
}
