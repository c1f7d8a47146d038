// Who may ask: the client-address table, and the per-address rate limits on the fake clock.
#include "mobile_fixture.h"

#include <gtest/gtest.h>

namespace vornel::mobile::test {
namespace {

TEST(ClientAllowed, PrivateAndLoopbackOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.168.1.10", true},
        {"169.254.10.20", true},
        {"0.0.0.0", true},
        {"0.1.2.3", true},
        {"192.0.0.1", true},
        {"192.0.0.9", false},
        {"192.0.0.10", false},
        {"192.0.0.255", true},
        {"192.0.2.55", true},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"198.20.0.1", false},
        {"198.51.100.7", true},
        {"203.0.113.9", true},
        {"240.0.0.1", true},
        {"255.255.255.255", true},
        {"255.255.255.254", true},
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"8.8.8.8", false},
        {"1.1.1.1", false},
        {"11.0.0.1", false},
        {"192.169.0.1", false},
        {"::1", true},
        {"::", true},
        {"::2", false},
        {"fe80::1", true},
        {"fe80::1%eth0", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"fc00::1", true},
        {"fdff::1", true},
        {"fe00::1", false},
        {"::ffff:192.168.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"::ffff:127.0.0.1", true},
        {"::ffff:100.64.0.1", false},
        {"64:ff9b:1::1", true},
        {"64:ff9b::8.8.8.8", false},
        {"100::1", true},
        {"100:0:0:1::1", false},
        {"2001::1", true},
        {"2001:1ff::1", true},
        {"2001:200::1", false},
        {"2001:1::1", false},
        {"2001:1::2", false},
        {"2001:1::3", true},
        {"2001:3::1", false},
        {"2001:4:112::1", false},
        {"2001:4:113::1", true},
        {"2001:20::1", false},
        {"2001:2f::1", false},
        {"2001:30::1", false},
        {"2001:3f::1", false},
        {"2001:40::1", true},
        {"2001:db8::1", true},
        {"2002::1", true},
        {"2003::1", false},
        {"2606:4700::1111", false},
        {"", false},
        {"localhost", false},
        {"10.0.0", false},
        {"010.0.0.1", false},
        {"10.0.0.1 ", false},
        {"256.0.0.1", false},
        {"unknown", false},
        {"%", false},
    };
    // The address is streamed into the failure message so that a failing case names itself.
    for (const auto& [ip, allowed] : cases)
        EXPECT_EQ(MobileServerCore::_client_allowed(ip), allowed) << ip;
}

using RateLimit = MobileTest;

// The 600 requests are sent as two batches of 300, 30 s apart, so that the window can expire only
// the first batch.
TEST_F(RateLimit, GetWindowOfSixHundred) {
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(core->_allow_request("10.0.0.2", 600, 60)) << i;
    clock.advance(core::Seconds(30));
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(core->_allow_request("10.0.0.2", 600, 60)) << i;
    // The 601st request inside the 60 s window is refused.
    EXPECT_FALSE(core->_allow_request("10.0.0.2", 600, 60));
    // Buckets are kept per address, so a refusal for one address leaves another untouched.
    EXPECT_TRUE(core->_allow_request("10.0.0.3", 600, 60));  // another address
    clock.advance(core::Seconds(29.9));
    // At 59.9 s the first batch is still inside the window, so the address stays at its limit.
    EXPECT_FALSE(core->_allow_request("10.0.0.2", 600, 60));
    // A refusal is not recorded.
    EXPECT_EQ(core->rate_buckets["10.0.0.2"].size(), 600u);
    clock.advance(core::Seconds(0.1));  // the first 300 are exactly 60 s old: they no longer count
    // Accepting this request prunes the 300 expired times, so the bucket holds 300 + 1 = 301
    // entries rather than 601.
    EXPECT_TRUE(core->_allow_request("10.0.0.2", 600, 60));
    EXPECT_EQ(core->rate_buckets["10.0.0.2"].size(), 301u);
}

// The general bucket and the POST bucket are separate, and an accepted POST is recorded in both.
TEST_F(RateLimit, PostsHaveTheirOwnSixtyBesideTheSixHundred) {
    // Page loads, thumbnails and job polls do not use up the posts that print.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(core->_allow_request("10.0.0.2", 600, 60));
    // The 100 earlier requests do not count against the POST bucket, so all 60 POSTs still pass.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(core->_allow_post("10.0.0.2")) << i;
    EXPECT_FALSE(core->_allow_post("10.0.0.2"));             // the 61st POST
    EXPECT_TRUE(core->_allow_request("10.0.0.2", 600, 60));  // GETs still pass
    // 100 GETs + 60 accepted POSTs + the GET just above = 161; the refused 61st POST adds nothing.
    EXPECT_EQ(core->rate_buckets["10.0.0.2"].size(), 161u);  // accepted POSTs count there too
    clock.advance(core::Seconds(60));
    // After 60 s the POST bucket's 60 entries have aged out.
    EXPECT_TRUE(core->_allow_post("10.0.0.2"));
    // 600 requests of any kind refuse a POST as well.
    for (int i = 0; i < 599; ++i) ASSERT_TRUE(core->_allow_request("10.0.0.4", 600, 60));
    // Together with the 599 requests this POST makes 600 in the general bucket, so the next POST
    // is refused by the general limit although its own bucket holds only one entry.
    EXPECT_TRUE(core->_allow_post("10.0.0.4"));
    EXPECT_FALSE(core->_allow_post("10.0.0.4"));
    EXPECT_FALSE(core->_allow_request("10.0.0.4", 600, 60));
    // No address: "unknown".
    EXPECT_TRUE(core->_allow_post(""));
    // An empty address is bucketed under the key "unknown".
    EXPECT_EQ(core->post_rate_buckets.count("unknown"), 1u);
}

// Once more than 500 addresses are held, a request sweeps out the buckets whose entries have all
// expired.
TEST_F(RateLimit, SweepAboveFiveHundredAddresses) {
    for (int i = 0; i < 500; ++i)
        core->_allow_request("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    clock.advance(core::Seconds(30));
    core->_allow_request("10.2.0.1");  // 501 addresses, none old enough yet
    // The sweep has run, but no bucket has expired yet, so all 501 remain.
    EXPECT_EQ(core->rate_buckets.size(), 501u);
    clock.advance(core::Seconds(30));
    core->_allow_request("10.2.0.2");  // the first 500 are now 60 s old
    EXPECT_EQ(core->rate_buckets.size(), 502u - 500u);
    EXPECT_EQ(core->rate_buckets.count("10.2.0.1"), 1u);
    EXPECT_EQ(core->rate_buckets.count("10.2.0.2"), 1u);
}

// The running server applies both limits to the loopback client that the test connects as.
TEST_F(RateLimit, OverHttpAPostIsRefusedWhileGetsPass) {
    start();
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(core->_allow_request("127.0.0.1", 600, 60));
    // The POST bucket is still empty, so this POST reaches the route, which rejects "{}" with 400.
    // As an accepted request it is the first entry in both buckets.
    EXPECT_EQ(post_api("/api/print-array", "{}").status, 400);  // GETs leave the posts alone
    for (int i = 0; i < 59; ++i) ASSERT_TRUE(core->_allow_post("127.0.0.1"));
    // 1 + 59 = 60 POSTs are recorded, so this 61st one is answered 429 before the route runs.
    const auto refused = post_api("/api/print-array", "{}");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"error": "请求过于频繁，请稍后再试"})");
    // The general bucket holds only 60 + 1 + 59 = 120 entries, so a GET still passes.
    EXPECT_EQ(get("/m").status, 200);
    // The refused POST is not recorded, so 120 + 1 (the GET to /m) + 479 = 600 fills the general
    // bucket.
    for (int i = 0; i < 479; ++i) ASSERT_TRUE(core->_allow_request("127.0.0.1", 600, 60));
    EXPECT_EQ(get("/m").status, 429);
    clock.advance(core::Seconds(60));
    // After 60 s every entry has expired.
    EXPECT_EQ(get("/m").status, 200);
}

}  // namespace
}  // namespace vornel::mobile::test
