// What a frame packet says came from the look-ahead: only what was found for this very frame, with
// the detector and the schedule it is composed with.
#include "compositor/frame_packet.h"

#include <gtest/gtest.h>

namespace facereel {
namespace {

FramePacket TakenAhead() {
  FramePacket packet;
  packet.Begin(7);
  packet.fromAhead = true;
  packet.ahead.detected = true;
  packet.ahead.useDlibFaceDetecter = false;
  packet.ahead.thumbnail.create(24, 32, CV_8UC3);
  packet.ahead.cornersSearched = 0b0101;  // squares 0 and 2
  packet.ahead.cornersComposed = 3;
  packet.composed = 3;
  return packet;
}

TEST(FramePacket, TrustsOnlyWhatTheLookAheadFoundForThisFrameAsItIsComposed) {
  FramePacket packet = TakenAhead();
  EXPECT_TRUE(packet.FacesAhead(false));
  EXPECT_FALSE(packet.FacesAhead(true)) << "the detector was switched while the frame waited";
  EXPECT_TRUE(packet.ThumbnailAhead());
  EXPECT_TRUE(packet.CornerAhead(0));
  EXPECT_FALSE(packet.CornerAhead(1)) << "a square not searched ahead";
  EXPECT_TRUE(packet.CornerAhead(2));
  packet.composed = 4;
  EXPECT_FALSE(packet.CornerAhead(0)) << "a cut or a frame left out moved the schedule";
}

TEST(FramePacket, ANewFrameStartsWithNothingFromTheLookAhead) {
  FramePacket packet = TakenAhead();
  packet.cut = true;
  packet.how = FacesFound::Ahead;
  packet.Begin(8);
  EXPECT_EQ(packet.index, 8);
  EXPECT_FALSE(packet.FacesAhead(false));
  EXPECT_FALSE(packet.ThumbnailAhead()) << "the last frame's thumbnail buffer is kept, not trusted";
  EXPECT_FALSE(packet.CornerAhead(0));
  EXPECT_FALSE(packet.cut);
  EXPECT_EQ(packet.how, FacesFound::NotYet);
  EXPECT_EQ(packet.composed, -1);
}

}  // namespace
}  // namespace facereel
