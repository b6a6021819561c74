// Which texts are live sources, and that no password is ever shown.
#include "live/address.h"

#include <gtest/gtest.h>

namespace live {
namespace {

AddressKind kindOf(const std::string& text) {
  std::string fault;
  return parseAddress(text, fault).kind;
}

std::string faultOf(const std::string& text) {
  std::string fault;
  parseAddress(text, fault);
  return fault;
}

TEST(Address, KnowsEveryKind) {
  EXPECT_EQ(kindOf("rtsp://camera/stream"), AddressKind::Rtsp);
  EXPECT_EQ(kindOf("RTSP://Camera/Stream"), AddressKind::Rtsp);
  EXPECT_EQ(kindOf("rtsps://camera/stream"), AddressKind::Rtsp);
  EXPECT_EQ(kindOf("udp://127.0.0.1:5000"), AddressKind::Udp);
  EXPECT_EQ(kindOf("udp://:5000"), AddressKind::Udp);
  EXPECT_EQ(kindOf("rtp://127.0.0.1:5004"), AddressKind::Rtp);
  EXPECT_EQ(kindOf("https://camera/video.mjpg"), AddressKind::Http);
  EXPECT_EQ(kindOf("camera.sdp"), AddressKind::Sdp);
  EXPECT_EQ(kindOf("/dev/video0"), AddressKind::Device);
  EXPECT_EQ(kindOf("-"), AddressKind::Stdin);
}

TEST(Address, LeavesFilesAlone) {
  for (const char* text : {"street.mp4", "img/%04d.jpg", "0", "", "/dev/null", "ftp://host/file", "rtsp:/x", "sdp"}) {
    EXPECT_EQ(kindOf(text), AddressKind::None) << text;
    EXPECT_EQ(faultOf(text), "") << text;
  }
}

TEST(Address, ReadsHostPortAndCodec) {
  std::string fault;
  const Address udp = parseAddress("udp://239.1.2.3:5000?pkt_size=1316", fault);
  EXPECT_EQ(udp.host, "239.1.2.3");
  EXPECT_EQ(udp.port, 5000);
  EXPECT_EQ(parseAddress("rtp://127.0.0.1:5004", fault).codec, "H264");
  EXPECT_EQ(parseAddress("rtp://127.0.0.1:5004?codec=h265", fault).codec, "H265");
  EXPECT_EQ(parseAddress("rtsp://anna:pw@camera:8554/x", fault).host, "camera");
  EXPECT_EQ(parseAddress("rtsp://[::1]/x", fault).host, "[::1]");
  EXPECT_EQ(fault, "");
}

TEST(Address, RefusesWhatCannotBeReached) {
  EXPECT_NE(faultOf("udp://127.0.0.1"), "");
  EXPECT_NE(faultOf("udp://127.0.0.1:0"), "");
  EXPECT_NE(faultOf("udp://127.0.0.1:65536"), "");
  EXPECT_NE(faultOf("rtp://host:port"), "");
  EXPECT_NE(faultOf("rtsp:///stream"), "");
  EXPECT_EQ(faultOf("rtsp://anna:secret@camera:x/").find("secret"), std::string::npos);
}

TEST(WithoutPassword, HidesItWhereverItStands) {
  EXPECT_EQ(withoutPassword("rtsp://anna:secret@camera/x"), "rtsp://anna:***@camera/x");
  EXPECT_EQ(withoutPassword("rtsp://anna:p@ss@camera/x"), "rtsp://anna:***@camera/x");
  EXPECT_EQ(withoutPassword("rtsp://camera:554/a@b"), "rtsp://camera:554/a@b");
  EXPECT_EQ(withoutPassword("rtspsrc location=rtsp://a:b@c/d ! x, http://e:f@g"),
            "rtspsrc location=rtsp://a:***@c/d ! x, http://e:***@g");
  EXPECT_EQ(withoutPassword("street.mp4"), "street.mp4");
}

}  // namespace
}  // namespace live
