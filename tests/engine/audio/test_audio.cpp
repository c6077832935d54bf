#include <gtest/gtest.h>

#include <numeric>

#include "engine/audio/audio_source.h"
#include "engine/scene/engine.h"

namespace facereel::engine {
namespace {

AudioClipPtr Ramp(int frames) {
  std::vector<float> samples(frames * 2);
  for (int i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = static_cast<float>(i);
  return std::make_shared<AudioClip>("ramp", 48000, 2, std::move(samples));
}

TEST(AudioTest, TapsSeeExactlyTheClockAdvanceAndWhatTheSourcePlays) {
  Engine engine;
  auto& source = engine.world().CreateObject("s")->AddComponent<AudioSource>();
  std::vector<float> heard, mixed;
  source.AddTap([&](std::span<const float> s, int, int) { heard.insert(heard.end(), s.begin(), s.end()); },
                true);
  engine.audio().SetMixListener(
      [&](std::span<const float> s) { mixed.insert(mixed.end(), s.begin(), s.end()); });
  source.clip = Ramp(48000);
  source.set_time(0.5);
  engine.Step();  // frame 0 at time 0: nothing to mix yet
  source.Play();
  engine.RunFrames(30);  // one second
  ASSERT_EQ(heard.size(), 48000u * 2);
  EXPECT_EQ(heard[0], 24000.0f);  // started half-way into the clip
  EXPECT_EQ(heard[2 * 23999], 47999.0f);
  EXPECT_EQ(heard[2 * 24000], 0.0f);  // then the clip ended: silence
  EXPECT_FALSE(source.isPlaying());
  EXPECT_EQ(std::accumulate(mixed.begin(), mixed.end(), 0.0f),
            0.0f);  // the muting tap kept it off the speaker
}

TEST(AudioTest, LoopingSourcesWrapAround) {
  Engine engine;
  auto& source = engine.world().CreateObject("s")->AddComponent<AudioSource>();
  std::vector<float> heard;
  source.AddTap([&](std::span<const float> s, int, int) { heard.insert(heard.end(), s.begin(), s.end()); },
                false);
  source.clip = Ramp(1000);
  source.loop = true;
  engine.Step();
  source.Play();
  engine.Step();  // 1600 frames
  ASSERT_EQ(heard.size(), 3200u);
  EXPECT_EQ(heard[2 * 999], 999.0f);
  EXPECT_EQ(heard[2 * 1000], 0.0f);
  EXPECT_TRUE(source.isPlaying());
}

}  // namespace
}  // namespace facereel::engine
