// The community layout loader: which ids get a layout and the generated grid.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "theme/panel_layout.h"

namespace quelvor::theme {
namespace {

// The prefix must be complete: "kqv" without its colon gets nothing. The unknown id has no
// parameters, yet the grid still counts one column and one row: 128 + 48 = 176 wide and 136 + 100
// = 236 high, with the title as the only widget.
TEST(PanelLayout, OnlyCommunityIdsGetALayout) {
  EXPECT_FALSE(load_panel_spec("kqv"));
  EXPECT_FALSE(load_panel_spec("pravolt"));
  auto unknown = load_panel_spec("kqv:nothing-here");
  ASSERT_TRUE(unknown);
  EXPECT_FLOAT_EQ(unknown->spec.width, 176);
  EXPECT_FLOAT_EQ(unknown->spec.height, 236);
  ASSERT_EQ(unknown->spec.widgets.size(), 1u);
  EXPECT_EQ(std::get<LabelWidget>(unknown->spec.widgets[0]).text, "Plugin");
}

TEST(PanelLayout, GridSizesAndLabels) {
  EXPECT_EQ(knob_label_of_key("gain_db"), "gain");
  EXPECT_EQ(knob_label_of_key("release_ms"), "release");
  // Only the trailing unit goes; the underscores that remain turn into spaces.
  EXPECT_EQ(knob_label_of_key("key_hpf_hz"), "key hpf");
  EXPECT_EQ(knob_label_of_key("x_db_db"), "x");
  // The distortion row has 12 parameters: 5 columns, 3 rows.
  const BuiltinDescriptor* row = find_builtin("distortion");
  ASSERT_TRUE(row);
  ASSERT_EQ(row->params.size(), 12u);
  Spec s = generated_spec("distortion");
  EXPECT_FLOAT_EQ(s.width, 128 * 5 + 48);
  EXPECT_FLOAT_EQ(s.height, 136 * 3 + 100);
  // The title is widget 0 and the 12 knobs follow, so parameter n sits at index n + 1.
  ASSERT_EQ(s.widgets.size(), 13u);
  auto& k6 = std::get<KnobWidget>(s.widgets[6]);  // parameter 5: column 0, row 1
  EXPECT_FLOAT_EQ(k6.x, 52);
  EXPECT_FLOAT_EQ(k6.y, 212);
  EXPECT_EQ(std::get<KnobWidget>(s.widgets[2]).label, "drive");
}

TEST(PanelLayout, PackageLayoutUsedUpTo256Widgets) {
  std::string many = R"({"size": [400, 300], "widgets": [)";
  for (int i = 0; i < 257; ++i) many += std::string(i ? "," : "") + R"(["label", "x", 1, 2])";
  many += "]}";
  EXPECT_FALSE(spec_from_package(CommunityPackage{many, {}})) << "257 widgets";
  std::string exact = R"({"size": [400, 300], "widgets": [)";
  for (int i = 0; i < 256; ++i) exact += std::string(i ? "," : "") + R"(["label", "x", 1, 2])";
  exact += "]}";
  EXPECT_TRUE(spec_from_package(CommunityPackage{exact, {}}));
  EXPECT_FALSE(spec_from_package(CommunityPackage{"{not json", {}}));
  CommunityPackage pkg;
  pkg.layout = R"({"size": [640, 360], "widgets": [["label", "Mine", 1, 2]]})";
  pkg.images["bg"] = {1, 2, 3};
  // The store is process-wide and cannot be reset, so this package stays in place for whatever
  // runs later in the same process. A second test that expects its own first set to succeed would
  // fail.
  ASSERT_TRUE(set_community_package(pkg));
  EXPECT_FALSE(set_community_package(CommunityPackage{})) << "set once";
  auto panel = load_panel_spec("kqv:grain");
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->spec.width, 640);
  EXPECT_TRUE(panel->pictures.images.contains("bg"));
}

}  // namespace
}  // namespace quelvor::theme
