/*
 * Checks when reading a source through a HostAudioReader succeeds and when it fails. The fixture
 * adds one source of two channels and 100 numbered frames, the host grants or withdraws access,
 * and the read helper returns the reader's answer. A reader belongs to the access in force when it
 * was constructed: once that is withdrawn or the source is removed, it stays invalid, and a new
 * grant needs a new reader. One test withdraws access while another thread is held inside a read.
 */
#include "tests/ara/host/RecordingController.h"
#include "tests/support/AraTestHost.h"

#include "ara/host/AudioSource.h"
#include "ara/host/HostAudioReader.h"

#include <gtest/gtest.h>

#include <future>

namespace
{

using testsupport::AraTestHost;
using testsupport::RecordingController;

// Each value tells its own place as channel * 1000 + frame, so frame 99 of channel 1 holds 1099.
std::vector<std::vector<float>> numbered (int channels, int frames)
{
    std::vector<std::vector<float>> audio ((std::size_t) channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio[(std::size_t) c].push_back ((float) (c * 1000 + i));
    return audio;
}

struct Reader : ::testing::Test
{
    AraTestHost host { RecordingController::factory() };
    rev::ara::AudioSource* source = nullptr;

    void SetUp() override
    {
        host.edit ([&] { source = &host.addSource (numbered (2, 100), 44100.0, juce::String ("Pad")); });
    }

    static bool read (const rev::ara::HostAudioReader& reader, std::int64_t position, int frames,
                      std::vector<float>& left, std::vector<float>& right)
    {
        // The fill of -1 does not occur in the numbered audio, so stale output can't pass for host
        // samples. The size is held at 0 or more, while the reader still gets the negative length
        // it is meant to refuse.
        left.assign ((std::size_t) std::max (frames, 0), -1.0f);
        right.assign ((std::size_t) std::max (frames, 0), -1.0f);
        float* channels[] = { left.data(), right.data() };
        return reader.readSamples (position, frames, channels);
    }
};

TEST_F (Reader, ReadsTheHostsSamplesInsideTheSource)
{
    host.grantAccess (*source);
    const rev::ara::HostAudioReader reader (*source);
    EXPECT_EQ (reader.sampleCount(), 100);
    EXPECT_EQ (reader.channelCount(), 2);
    std::vector<float> left, right;
    ASSERT_TRUE (read (reader, 90, 10, left, right));
    EXPECT_EQ (left.front(), 90.0f);
    EXPECT_EQ (right.back(), 1099.0f);

    struct Case { const char* name; std::int64_t position; int frames; bool ok; };
    // A range has to fit whole: 95 + 10 = 105 passes the end at 100 and fails instead of being
    // shortened, while 100 + 0 just touches the end and succeeds.
    const Case cases[] = {
        { "nothing at the end", 100, 0, true },
        { "past the end", 95, 10, false },
        { "before the start", -1, 5, false },
        { "negative length", 0, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (read (reader, c.position, c.frames, left, right), c.ok);
    }
}

TEST_F (Reader, FailsOnceAccessIsWithdrawnEvenWhenGrantedAgain)
{
    const rev::ara::HostAudioReader withoutAccess (*source);
    std::vector<float> left, right;
    EXPECT_FALSE (read (withoutAccess, 0, 10, left, right));

    host.grantAccess (*source);
    const rev::ara::HostAudioReader reader (*source);
    EXPECT_TRUE (read (reader, 0, 10, left, right));
    host.withdrawAccess (*source);
    EXPECT_FALSE (reader.isValid());
    EXPECT_FALSE (read (reader, 0, 10, left, right));

    host.grantAccess (*source);
    EXPECT_FALSE (read (reader, 0, 10, left, right));
    EXPECT_TRUE (read (rev::ara::HostAudioReader (*source), 0, 10, left, right));
}

TEST_F (Reader, WithdrawalDuringAReadFailsThatReadAndTheRest)
{
    host.grantAccess (*source);
    const rev::ara::HostAudioReader reader (*source);
    // With 1 the first read goes through and the second is held, as the expected results show.
    host.holdRead (*source, 1);
    auto reads = std::async (std::launch::async, [&] {
        std::vector<float> left, right;
        std::vector<bool> results;
        for (int block = 0; block < 4; ++block)
            results.push_back (read (reader, block * 10, 10, left, right));
        return results;
    });
    ASSERT_TRUE (host.waitForHeldRead (5000));
    host.withdrawAccess (*source);   // the held read returns, failing, before this one does
    // A read that starts while the host is still withdrawing may reach it (and fail there); none may
    // once the withdrawal has returned.
    const auto readsAtWithdrawal = host.readCount (*source);
    EXPECT_EQ (reads.get(), (std::vector<bool> { true, false, false, false }));
    EXPECT_GE (readsAtWithdrawal, 2);
    // By now reads.get() has waited for all four blocks, so a read that reached the host after the
    // withdrawal would show as a higher count.
    EXPECT_EQ (host.readCount (*source), readsAtWithdrawal);
}

TEST_F (Reader, AReaderThatOutlivesItsSourceFails)
{
    host.grantAccess (*source);
    auto reader = std::make_shared<rev::ara::HostAudioReader> (*source);
    host.removeSource (*source);
    std::vector<float> left, right;
    EXPECT_FALSE (read (*reader, 0, 10, left, right));
    EXPECT_FALSE (reader->isValid());
}

} // namespace
