// The pulse engine's connection on the private PulseAudio of the engine
// tests: what the engine does first on a connection (a take's placement, a
// session's lead) goes by what the server is, so the connection counts as
// made only once the server has said.

#include "engines/pulseconnection.h"
#include "pulseserver.h"

#include <gtest/gtest.h>

namespace {

class Quiet : public PulseConnection::Listener
{
public:
    void connectionLost() override { }
    pa_usec_t tick() override { return 0; }
};

TEST(PulseConnectionTest, KnowsTheServerOnceConnected)
{
    PulseServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << "no private sound server: " << server.failure();
    // The server's answer races the wake-up of the wait: many connections
    // in turn leave it no chance to come first every time by luck.
    for (int connection = 0; connection < 20; ++connection) {
        Quiet listener;
        PulseConnection pulse(listener);
        pulse.start();
        ASSERT_TRUE(pulse.waitForConnection(5000000)) << "connection " << connection;
        {
            PulseConnection::Lock lock(pulse);
            EXPECT_EQ(pulse.graphRate(), 44100u) << "connection " << connection;
            EXPECT_FALSE(pulse.pipewire()) << "connection " << connection;
            pulse.close();
        }
    }
}

} // namespace
