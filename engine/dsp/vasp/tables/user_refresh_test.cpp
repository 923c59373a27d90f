/*
 * Checks when a state text leads to new playable tables and when the old ones stay. The tests
 * build tiny tables, write them into a state text and pass that through the refresh, then compare
 * the engine's table pointers, since a rebuilt slot holds a new object.
 */
#include <gtest/gtest.h>

#include "dsp/vasp/tables/user_refresh.h"
#include "dsp/vasp/tables/user_tables.h"

namespace quelvor {
namespace {

UserTable small_table(std::string name, std::uint64_t frames) {
    std::string bytes;
    // Each frame is two harmonics of four bytes, low byte first: amplitude 0x7FFF (about 0.5) at
    // phase 0x4000 (a quarter turn), then amplitude 0x4000 (about 0.25) at phase 0. The braced
    // list keeps the zero bytes, which a string literal would end at.
    for (std::uint64_t f = 0; f < frames; ++f) bytes += std::string{'\xff', '\x7f', '\x00', '\x40', '\x00', '\x40', '\x00', '\x00'};
    return UserTable{std::move(name), "about", frames, 2, base64_encode(bytes)};
}

std::string state_text(std::vector<std::optional<UserTable>> user) {
    return *write_vasp_state(VaspState{std::string("Test"), std::move(user)});
}

TEST(UserRefresh, BuildsOnlyWhenTheTablesChange) {
    VaspEngine e = new_vasp();
    UserTable a = small_table("A", 2), b = small_table("B", 3);
    const std::string text = state_text({a, std::nullopt, b});
    refresh_user_wavetables(e, text);
    ASSERT_TRUE(e.user_tables[0]);
    EXPECT_FALSE(e.user_tables[1]);
    ASSERT_TRUE(e.user_tables[2]);
    EXPECT_EQ(e.user_tables[0]->frames, 2u);
    EXPECT_EQ(e.user_tables[2]->frames, 3u);
    // Holding these pointers keeps the old tables alive, so a rebuilt table can't reuse their
    // address and look unchanged.
    const WavetablePtr first = e.user_tables[0], third = e.user_tables[2];
    // The same text, or only a new about text, rebuilds nothing.
    refresh_user_wavetables(e, text);
    EXPECT_EQ(e.user_tables[0], first);
    UserTable a2 = a;
    a2.about = "changed";
    refresh_user_wavetables(e, state_text({a2, std::nullopt, b}));
    EXPECT_EQ(e.user_tables[0], first);
    EXPECT_EQ(e.user_tables[2], third);
    // One changed data byte rebuilds every slot.
    UserTable a3 = a;
    // Both letters are valid base64, so the data still decodes and only its first byte differs.
    a3.data[0] = a3.data[0] == 'A' ? 'B' : 'A';
    refresh_user_wavetables(e, state_text({a3, std::nullopt, b}));
    EXPECT_NE(e.user_tables[0], first);
    EXPECT_NE(e.user_tables[2], third);
    // A broken text is the empty state: the slots empty.
    refresh_user_wavetables(e, std::string_view("{\"user\":[1]}"));
    for (const auto& t : e.user_tables) EXPECT_FALSE(t);
}

TEST(UserRefresh, HashCoversNameDataAndFramesOfTheFirstThreeSlots) {
    UserTable a = small_table("A", 2);
    VaspState base{std::nullopt, {a}};
    const std::uint64_t h = user_tables_hash(base);
    VaspState renamed = base, reframed = base, fourth = base, empty{};
    renamed.user[0]->name = "B";
    reframed.user[0]->frames = 3;
    // Empty slots add nothing to the hash and its loop stops after three, so only the first table
    // counts here.
    fourth.user = {a, std::nullopt, std::nullopt, a};
    EXPECT_NE(user_tables_hash(renamed), h);
    EXPECT_NE(user_tables_hash(reframed), h);
    EXPECT_EQ(user_tables_hash(fourth), h) << "a fourth slot is carried, never played";
    EXPECT_EQ(user_tables_hash(empty), 0xCBF29CE484222325ull);
}

TEST(UserRefresh, AnEmbeddedTablePlaysAsTable160) {
    VaspEngine e = new_vasp();
    refresh_user_wavetables(e, state_text({*find_builtin_user_table("Gnash")}));
    ASSERT_TRUE(e.user_tables[0]);
    EXPECT_EQ(e.user_tables[0]->frames, 32u);
    // Built-in tables take 0 to 159, which makes 160 the first user slot.
    vasp_apply_params(e, ParamMap{{"osc1_table", 160.0}});
    EXPECT_EQ(e.osc_tables[0], e.user_tables[0]);
}

}  // namespace
}  // namespace quelvor
