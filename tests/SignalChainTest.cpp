#include "ChainProbe.h"
#include "CoreRig.h"

#include <gtest/gtest.h>

using namespace testing_signals;

// A host may write the mode while a block is under way. The shell reads the parameters into the
// block's settings once, at its start, and the chain follows those settings only, so the bank it
// fades towards is always a bank it ran; the next block takes the new value.
TEST (SignalChain, ABlockFollowsTheSettingsReadAtItsStart)
{
    CoreRig rig;
    prepareQuietly (rig, 48000.0, 480);
    const ChainProbe probe (rig);
    const auto block = constant (2, 480, 0.5f);
    for (int n = 0; n < 100; ++n)
    {
        auto copy = block;
        rig.process (copy);
    }
    ASSERT_FALSE (probe.bankActive (1));

    const auto settings = rig.settings();
    setParameter (rig, "mode", 1.0f);
    auto copy = block;
    rig.blockDriver().process (copy, settings);
    EXPECT_EQ (probe.modeFade(), 0.0f);
    EXPECT_FALSE (probe.bankActive (1));

    copy = block;
    rig.process (copy);
    EXPECT_GT (probe.modeFade(), 0.0f);
    EXPECT_TRUE (probe.bankActive (1));
}
