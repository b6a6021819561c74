// Texts from outside: names of any bytes, JSON of any depth, addresses with passwords.
#include <gtest/gtest.h>

#include "base/host_error.h"
#include "base/json_text.h"
#include "base/masked_address.h"

namespace host {
namespace {

TEST(WithBytesEscaped, LeavesUtf8AndEscapesEverythingElse) {
  const std::string good = "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xA5 \\ \"";
  EXPECT_EQ(withBytesEscaped(good), good);
  EXPECT_EQ(withBytesEscaped("caf\xE9.mkv"), "caf\\xE9.mkv");
  EXPECT_EQ(withBytesEscaped("\x80"), "\\x80") << "a second byte without its first";
  EXPECT_EQ(withBytesEscaped("\xC3"), "\\xC3") << "a first byte without its second";
  EXPECT_EQ(withBytesEscaped("\xC0\xAF"), "\\xC0\\xAF") << "longer than needed";
  EXPECT_EQ(withBytesEscaped("\xED\xA0\x80"), "\\xED\\xA0\\x80") << "half of a pair";
  EXPECT_EQ(withBytesEscaped("\xF4\x90\x80\x80"), "\\xF4\\x90\\x80\\x80") << "behind the last character";
}

TEST(JsonText, EscapesStringsAndKeysThatAreNotUtf8) {
  EXPECT_EQ(jsonText(nlohmann::ordered_json{{"b\xFF", {1, "a\xE9"}}, {"a", "c"}}),
            R"({"b\\xFF":[1,"a\\xE9"],"a":"c"})");
  EXPECT_EQ(jsonText(nlohmann::json{{"a", {{"b", 1}}}}, 1), nlohmann::json({{"a", {{"b", 1}}}}).dump(1));
}

TEST(TooDeep, CountsBracketsOutsideOfStrings) {
  const auto lists = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_EQ(tooDeepAt(lists(kDeepestNesting)), std::string::npos);
  EXPECT_EQ(tooDeepAt(lists(kDeepestNesting + 1)), static_cast<std::size_t>(kDeepestNesting));
  EXPECT_EQ(tooDeepAt("{\"a\": \"" + lists(100000) + "\"}"), std::string::npos);
  EXPECT_EQ(tooDeepAt("\"\\\"" + std::string(2000, '[') + "\""), std::string::npos)
      << "an escaped quote ends no string";
  std::string flat;
  for (int i = 0; i < 2000; ++i) flat += "[],";
  EXPECT_EQ(tooDeepAt(flat), std::string::npos);
  EXPECT_THROW(parseJson(lists(100000), "a.json"), HostError);
}

TEST(WithPasswordsMasked, HidesThemWhereverTheyStand) {
  EXPECT_EQ(withPasswordsMasked("rtsp://user:secret@camera:554/1"), "rtsp://user:***@camera:554/1");
  EXPECT_EQ(withPasswordsMasked("cannot open 'http://a:b@c' as a video"), "cannot open 'http://a:***@c' as a video");
  EXPECT_EQ(withPasswordsMasked("http://a:b@c@host/x"), "http://a:***@host/x") << "a password with an @";
  EXPECT_EQ(withPasswordsMasked("http://a:b/c@host/x"), "http://a:***@host/x") << "a password with a stroke";
  EXPECT_EQ(withPasswordsMasked("http://h/x?channel=1&Password=p&b=2"), "http://h/x?channel=1&Password=***&b=2");
  EXPECT_EQ(withPasswordsMasked("http://h/x?token=t"), "http://h/x?token=***");
  EXPECT_EQ(withPasswordsMasked("a://u:p@h b://u:q@h"), "a://u:***@h b://u:***@h");
}

TEST(WithPasswordsMasked, LeavesEverythingElse) {
  for (const char* text :
       {"", "clip.mp4", "user:secret@camera", "http://camera:554/1", "http://user@camera/1", "http://h/x?channel=1"}) {
    EXPECT_EQ(withPasswordsMasked(text), text);
  }
}

}  // namespace
}  // namespace host
