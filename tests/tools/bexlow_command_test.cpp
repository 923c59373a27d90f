// quelvor-engine command bexlow bexlow_set: the reply with its keys sorted,
// and nothing stored after a failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_tool.h"

namespace {

using quelvor::testing::run_tool;

TEST(BexlowCommandVerb, ReplyAndFailure) {
    auto ok = run_tool("quelvor-engine", {"command", "bexlow", "bexlow_set", R"({"set":"gospel","arp":"up","strum_ms":12})"});
    ASSERT_EQ(ok.exit_code, 0) << ok.out;
    // Order is checked by offset in the raw text, because nlohmann::json sorts object keys itself
    // and would hide the order they were written in.
    std::size_t about = ok.out.find("\"about\""), voicing = ok.out.find("\"voicing\":{");
    ASSERT_NE(about, std::string::npos);
    EXPECT_LT(about, ok.out.find("\"keys\""));
    EXPECT_LT(ok.out.find("\"keys\""), voicing) << "keys written in byte order";
    auto j = nlohmann::json::parse(ok.out);
    EXPECT_EQ(j["reply"]["set"], "Gospel");
    EXPECT_EQ(j["reply"]["key"], "Ab major");
    EXPECT_EQ(j["reply"]["playing"]["arp"], "up");
    // The state is JSON held in a string, so it is compared as text; arp and strum_ms are found in
    // params, not in it.
    EXPECT_EQ(j["state"], R"({"set":"gospel","tonic":"Ab"})");
    EXPECT_EQ(j["params"]["arp"], 1.0);
    EXPECT_EQ(j["params"]["strum_ms"], 12.0);

    // The set is valid and only the strum is wrong, so state and scale show whether the refused
    // call applied its good half. The state may come back as null or as it was given.
    auto bad = run_tool("quelvor-engine", {"command", "bexlow", "bexlow_set", R"({"set":"gospel","strum":"sideways"})",
                                           "--state", R"({"set":"pop"})"});
    EXPECT_NE(bad.exit_code, 0);
    auto b = nlohmann::json::parse(bad.out);
    EXPECT_EQ(b["error"], "strum is up, down or alternate");
    EXPECT_TRUE(b["state"].is_null() || b["state"] == R"({"set":"pop"})");
    EXPECT_EQ(b["params"]["scale"], 4.0) << "the set's scale was not kept";
}

}  // namespace
