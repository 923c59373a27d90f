/*
 * Checks the exact events that parameter writes send to the host, along with the stored values and
 * the list of open gestures. Writes go through a PanelHost context, and draining the host returns
 * the queued events in order and empties the ring. The cases run from a single click through drags
 * and ignored calls to cleaned values and a full ring. The last tests cover the fallback for
 * unknown keys and the conversion between values and control positions.
 */
#include "param/param_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor_link.h"
#include "test_support/panel_host.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

TEST(SetParams, ClickWriteIsOneCompleteGesture) {
    PanelHost h("distortion");
    ASSERT_TRUE(h.ok());
    const auto id = h.id_of("mix");
    set_param(h.ctx(), "mix", 0.25);
    EXPECT_TRUE(h.ctx().dirty);
    // The write opened its own gesture and closed it again, so nothing is left for
    // end_open_gestures.
    EXPECT_TRUE(h.touched.empty());
    EXPECT_EQ(h.value_of("mix"), 0.25);
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', id, 0}, {'v', id, 0.25}, {'e', id, 0}}));
}

TEST(SetParams, GestureOpenedByBeginSpansSeveralWrites) {
    PanelHost h("distortion");
    const auto id = h.id_of("drive_db");
    begin_gesture(h.ctx(), "drive_db");
    begin_gesture(h.ctx(), "drive_db");  // no second begin
    // These writes have no drag key, yet none of them closes the gesture: begin_gesture had
    // already listed the parameter, and a write ends only a gesture it opened itself.
    for (double v : {1.0, 2.0, 3.0}) set_param(h.ctx(), "drive_db", v);
    end_gesture(h.ctx(), "drive_db");
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', id, 0}, {'v', id, 1}, {'v', id, 2}, {'v', id, 3}, {'e', id, 0}}));
    EXPECT_TRUE(h.touched.empty());
}

TEST(SetParams, DraggedWritesStayOpenUntilTheFrameEndsThem) {
    PanelHost h("distortion");
    const auto drive = h.id_of("drive_db");
    const auto mix = h.id_of("mix");
    set_param(h.ctx(), "drive_db", 6.0, "ui-12");
    set_param(h.ctx(), "mix", 0.5, "ui-13");
    // The parameter is still listed from its first write, so this one adds a value and no second
    // begin, even though another parameter was written in between.
    set_param(h.ctx(), "drive_db", 7.0, "ui-12");
    EXPECT_EQ(h.touched.size(), 2u);
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', drive, 0}, {'v', drive, 6}, {'b', mix, 0}, {'v', mix, 0.5},
                                                 {'v', drive, 7}}));
    // The writes above set the flag. Clearing it shows that closing the gestures sets it again.
    h.ctx().dirty = false;
    end_open_gestures(h.ctx());  // newest first
    EXPECT_TRUE(h.ctx().dirty);
    EXPECT_TRUE(h.touched.empty());
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'e', mix, 0}, {'e', drive, 0}}));
}

TEST(SetParams, UnknownKeysAndUntouchedEndsDoNothing) {
    PanelHost h("distortion");
    set_param(h.ctx(), "no_such_key", 1.0);
    // The key exists but its gesture was not opened, so no stray end may reach the host. The calls
    // around it use a key that has no parameter.
    end_gesture(h.ctx(), "mix");
    begin_gesture(h.ctx(), "no_such_key");
    EXPECT_FALSE(h.ctx().dirty);
    EXPECT_TRUE(h.drain().empty());
}

TEST(SetParams, ValuesAreCleanedBeforeStoringAndSending) {
    PanelHost h("distortion");
    const auto drive = h.id_of("drive_db");
    const auto type = h.id_of("type");
    // NaN falls back to the default of 12, and 42.6 is limited to the top of its range, 9. The
    // events below must carry the cleaned numbers too, not the ones passed in.
    set_params(h.ctx(), {{"drive_db", std::numeric_limits<double>::quiet_NaN()}, {"type", 42.6}});
    EXPECT_EQ(h.value_of("drive_db"), 12.0);  // the default
    EXPECT_EQ(h.value_of("type"), 9.0);       // clamped
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', drive, 0}, {'v', drive, 12}, {'e', drive, 0},
                                                 {'b', type, 0}, {'v', type, 9}, {'e', type, 0}}));
}

TEST(SetParams, FullRingDropsEventsButKeepsTheValue) {
    PanelHost h("distortion");
    begin_gesture(h.ctx(), "mix");  // 1 event
    // Together with the begin this makes 1024 events and fills the ring. The last value sent is
    // 0.0005 * 1022 = 0.511.
    for (int i = 0; i < 1023; ++i) set_param(h.ctx(), "mix", 0.0005 * i);
    h.ctx().dirty = false;
    set_param(h.ctx(), "mix", 0.75);  // the 1025th event
    // The flag is set even though the event was dropped.
    EXPECT_TRUE(h.ctx().dirty);
    EXPECT_EQ(h.value_of("mix"), 0.75);
    auto events = h.drain();
    ASSERT_EQ(events.size(), 1024u);
    // The newest event is still 0.511, so the write of 0.75 reached the shared array but not the
    // host.
    EXPECT_NEAR(events.back().value, 0.511, 1e-12);
    // A gesture end that finds the ring full is kept and sent once there is room.
    for (int i = 0; i < 1024; ++i) set_param(h.ctx(), "mix", 0.0005 * i);
    // The gesture is still open, so the loop above sent 1024 values without a begin and filled the
    // ring again. This end therefore has to be deferred.
    end_gesture(h.ctx(), "mix");
    // The deferred end is not among these; it enters the ring only when the retry below runs.
    EXPECT_EQ(h.drain().size(), 1024u);
    clap::retry_deferred_events(h.inst());
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'e', h.id_of("mix"), 0}}));
}

TEST(ParamValue, FallsBackToCatalogueThenZero) {
    PanelHost h("distortion");
    EXPECT_EQ(h.value_of("tone_hz"), 20000.0);
    // The key is neither a host parameter nor a catalogue row, which leaves the final fallback of
    // 0.
    EXPECT_EQ(param_value(h.inst(), "nothing_here"), 0.0);
}

TEST(Normalized, LogarithmicAndLinearRows) {
    ParamDescriptor hz{"f", "Hz", "", 20.0, 20000.0, 1000.0};
    EXPECT_NEAR(to_normalized(hz, 1000.0), std::log(50.0) / std::log(1000.0), 1e-12);
    EXPECT_NEAR(to_normalized(hz, 1000.0), 0.5663, 1e-4);
    // A position beyond 1 is clamped, so it gives the maximum rather than a value above it.
    EXPECT_EQ(from_normalized(hz, 1.5), 20000.0);
    EXPECT_NEAR(from_normalized(hz, to_normalized(hz, 440.0)), 440.0, 1e-9);
    ParamDescriptor flat{"x", "", "", 3.0, 3.0, 3.0};
    // A range of one point would lead to 0/0. The logarithmic branch avoids that with its early
    // return and the linear one with its minimum divisor; both give 0.
    EXPECT_EQ(to_normalized(flat, 3.0), 0.0);
    ParamDescriptor zero_hz{"f", "Hz", "", 0.0, 100.0, 0.0};
    EXPECT_EQ(to_normalized(zero_hz, 25.0), 0.25);  // linear: the minimum is 0
    ParamDescriptor ratio{"r", ":1", "", 1.0, 20.0, 4.0};
    // Halfway on a logarithmic 1 to 20 row is 1 * 20^0.5, not the linear midpoint of 10.5.
    EXPECT_NEAR(from_normalized(ratio, 0.5), std::sqrt(20.0), 1e-12);
    ParamDescriptor db{"g", "dB", "", -24.0, 24.0, 0.0};
    EXPECT_EQ(to_normalized(db, 30.0), 1.0);
    // A quarter of the 48 dB span above -24 is -24 + 12 = -12.
    EXPECT_EQ(from_normalized(db, 0.25), -12.0);
}

}  // namespace
}  // namespace quelvor::panel
