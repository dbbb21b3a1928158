#pragma once

#include "engines/audioengine.h"
#include "pulseserver.h"

#include <gtest/gtest.h>
#include <memory>

// Each test has a private PulseAudio of its own and the pulse engine on it;
// skipped where no PulseAudio can start.
class PulseEngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<PulseServer>();
        if (!server->failure().empty())
            GTEST_SKIP() << "no private sound server: " << server->failure();
        engine = createPulseAudioEngine();
        ASSERT_NE(engine, nullptr) << "the engine did not reach the private server";
    }

    std::unique_ptr<PulseServer> server;
    std::unique_ptr<AudioEngine> engine;
};
