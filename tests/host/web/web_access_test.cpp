// Who may ask the page's server for what, tried without a socket and with given clocks.
#include "web/access.h"

#include <gtest/gtest.h>

#include "base/host_error.h"

namespace {

using host::web::Access;
using host::web::Allowance;
using host::web::Asked;
using host::web::ListenAddress;
using host::web::listenAddressOf;

constexpr const char* kToken = "0123456789abcdef";

Asked get(const std::string& host) {
  Asked asked;
  asked.peer = "127.0.0.1";
  asked.method = "GET";
  asked.host = host;
  return asked;
}

Asked order(const std::string& host) {
  Asked asked = get(host);
  asked.method = "POST";
  asked.marked = true;
  return asked;
}

Access onLoopback() {
  return {listenAddressOf("127.0.0.1:8080"), "", {}};
}

TEST(ListenAddressOf, ReadsNamesNumbersAndAPortAlone) {
  EXPECT_EQ(listenAddressOf("127.0.0.1:8080").host, "127.0.0.1");
  EXPECT_EQ(listenAddressOf("127.0.0.1:8080").port, 8080);
  EXPECT_EQ(listenAddressOf("8080").host, "127.0.0.1");
  EXPECT_EQ(listenAddressOf("[::1]:0").host, "::1");
  EXPECT_TRUE(listenAddressOf("[::1]:0").loopback);
  EXPECT_TRUE(listenAddressOf("localhost:1").loopback);
  EXPECT_TRUE(listenAddressOf("127.1.2.3:1").loopback);
  EXPECT_FALSE(listenAddressOf("0.0.0.0:8080").loopback);
  EXPECT_FALSE(listenAddressOf("[::]:8080").loopback);
}

TEST(ListenAddressOf, ANameThatOnlyBeginsLikeLoopbackIsNone) {
  EXPECT_FALSE(listenAddressOf("127.0.0.1.example.org:80").loopback);
  EXPECT_FALSE(listenAddressOf("localhost.example.org:80").loopback);
}

TEST(ListenAddressOf, RefusesWhatIsNoAddress) {
  for (const char* text : {"", ":", ":8080", "127.0.0.1:", "127.0.0.1:x", "127.0.0.1:65536", "127.0.0.1:-1", "::1:8080",
                           "http://127.0.0.1:8080", "a b:80", "[::1:80", "[zz]:80"}) {
    EXPECT_THROW(listenAddressOf(text), host::HostError) << text;
  }
}

TEST(Host, OnLoopbackOnlyItsOwnNames) {
  Access access = onLoopback();
  for (const char* host : {"127.0.0.1:8080", "localhost:8080", "LOCALHOST", "localhost.", "[::1]:8080", "127.0.0.1"}) {
    EXPECT_EQ(access.judge(get(host), 0).status, 200) << host;
  }
  for (const char* host : {"", "evil.example:8080", "192.168.1.5:8080", "127.0.0.1.evil.example",
                           "localhost@evil.example", "localhost:8080:8080", "[::1", "localhost:99999"}) {
    EXPECT_EQ(access.judge(get(host), 0).status, 403) << host;
  }
}

TEST(Host, BeyondLoopbackNumbersAndNamedOnesButNoForeignName) {
  Access access(listenAddressOf("0.0.0.0:8080"), kToken, {"Cam.Example.org"});
  Asked asked = get("192.168.1.5:8080");
  asked.authorization = std::string("Bearer ") + kToken;
  EXPECT_EQ(access.judge(asked, 0).status, 200);
  asked.host = "cam.example.org";
  EXPECT_EQ(access.judge(asked, 0).status, 200);
  asked.host = "[2001:db8::1]:8080";
  EXPECT_EQ(access.judge(asked, 0).status, 200);
  asked.host = "evil.example";
  EXPECT_EQ(access.judge(asked, 0).status, 403);
}

TEST(Origin, ADifferentSiteIsRefusedEvenWithTheMark) {
  Access access = onLoopback();
  Asked asked = order("127.0.0.1:8080");
  asked.origin = "http://127.0.0.1:8080";
  EXPECT_EQ(access.judge(asked, 0).status, 200);
  for (const char* origin : {"http://evil.example", "null", "file://", "http://127.0.0.1.evil.example"}) {
    asked.origin = origin;
    EXPECT_EQ(access.judge(asked, 0).status, 403) << origin;
  }
}

TEST(Mark, EverythingButReadingNeedsIt) {
  Access access = onLoopback();
  Asked asked = order("localhost");
  EXPECT_EQ(access.judge(asked, 0).status, 200);
  asked.marked = false;
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "post"}) {
    asked.method = method;
    EXPECT_EQ(access.judge(asked, 0).status, 403) << method;
  }
  asked.method = "HEAD";
  EXPECT_EQ(access.judge(asked, 0).status, 200);
}

TEST(Token, BearerAndBasicAreTaken) {
  Access access(listenAddressOf("127.0.0.1:8080"), kToken, {});
  Asked asked = get("localhost");
  EXPECT_EQ(access.judge(asked, 0).status, 401);
  asked.authorization = std::string("Bearer ") + kToken;
  EXPECT_EQ(access.judge(asked, 0).status, 200);
  asked.authorization = "Basic Og==";  // ":"
  EXPECT_EQ(access.judge(asked, 0).status, 401);
  asked.authorization = "Basic bWU6MDEyMzQ1Njc4OWFiY2RlZg==";  // me:0123456789abcdef
  EXPECT_EQ(access.judge(asked, 0).status, 200);
  asked.authorization = "basic OjAxMjM0NTY3ODlhYmNkZWY=";  // :0123456789abcdef
  EXPECT_EQ(access.judge(asked, 0).status, 200);
}

TEST(Token, WhatIsNoneIsRefused) {
  Access access(listenAddressOf("127.0.0.1:8080"), kToken, {});
  double now = 0;
  for (const char* wrong : {"Bearer", "Bearer ", "Bearer 0123456789abcdeF", "Bearer 0123456789abcdef0", "Basic",
                            "Basic ", "Basic !!!!", "Basic MDEyMzQ1Njc4OWFiY2RlZg==", "Digest 0123456789abcdef"}) {
    Asked asked = get("localhost");
    asked.authorization = wrong;
    EXPECT_EQ(access.judge(asked, now += 10).status, 401) << wrong;
  }
}

TEST(Token, AfterTenWrongOnesOneASecondIsLookedAt) {
  Access access(listenAddressOf("127.0.0.1:8080"), kToken, {});
  Asked wrong = get("localhost");
  wrong.authorization = "Bearer aaaaaaaaaaaaaaaaaaaa";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(access.judge(wrong, 0).status, 401) << i;
  Asked right = get("localhost");
  right.authorization = std::string("Bearer ") + kToken;
  EXPECT_EQ(access.judge(wrong, 0.5).status, 429);
  EXPECT_EQ(access.judge(right, 0.5).status, 429) << "a guess must not be told apart";
  EXPECT_EQ(access.judge(right, 1.5).status, 200);
  right.peer = "192.0.2.7";
  EXPECT_EQ(access.judge(right, 0.5).status, 200) << "others are not made to wait";
}

TEST(Token, WhoSendsNoneYetIsOnlyAskedForIt) {
  Access access(listenAddressOf("127.0.0.1:8080"), kToken, {});
  for (int i = 0; i < 50; ++i) EXPECT_EQ(access.judge(get("localhost"), 0).status, 401);
}

TEST(Rates, OrdersAreLimitedQuestionsMuchLess) {
  Access access = onLoopback();
  int taken = 0;
  for (int i = 0; i < 100; ++i) taken += access.judge(order("localhost"), 0).status == 200 ? 1 : 0;
  EXPECT_EQ(taken, 40);
  EXPECT_EQ(access.judge(order("localhost"), 0).status, 429);
  EXPECT_EQ(access.judge(get("localhost"), 0).status, 200);
  EXPECT_EQ(access.judge(order("localhost"), 1).status, 200);
}

TEST(Rates, ManyAddressesDoNotFillTheMemory) {
  Access access = onLoopback();
  for (int i = 0; i < 5000; ++i) {
    Asked asked = get("localhost");
    asked.peer = "peer" + std::to_string(i);
    EXPECT_EQ(access.judge(asked, i).status, 200);
  }
}

TEST(AllowanceTest, FillsUpToItsBurstAndNoFurther) {
  Allowance allowance(2, 1);
  EXPECT_TRUE(allowance.take(0));
  EXPECT_TRUE(allowance.take(0));
  EXPECT_FALSE(allowance.take(0.5));
  EXPECT_TRUE(allowance.take(1.1));
  EXPECT_TRUE(allowance.take(1000));
  EXPECT_TRUE(allowance.take(1000));
  EXPECT_FALSE(allowance.take(1000));
  EXPECT_FALSE(allowance.take(999)) << "a clock that went back gives nothing";
}

}  // namespace
