/*
 * Checks the built networks against a slow reference that indexes the float list directly and
 * keeps the whole TCN history. The helpers make a record, count the floats it needs and draw
 * seeded weights; build_learned_net and RefNet then start from the same list, and their outputs
 * are compared step by step. Other tests cover reset, recovery from a non-finite GRU state, and
 * shapes that must be refused. Resets and steps also run inside an RtScope, whose counts are
 * checked where available.
 */
#include "dsp/hendrove/neural/learned.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <random>

#include "support/rt_check.h"

namespace quelvor::hendrove::neural {
namespace {

// The rational tanh written out again, with the input clamped to 4.97 either way and no clamp on
// the result. Calling the one from infer.h would hide an error in it.
float ref_T(float x) {
    float c = std::fmax(-4.97f, std::fmin(4.97f, x));
    float y = c * c;
    return c * (135135.0f + y * (17325.0f + y * (378.0f + y))) / (135135.0f + y * (62370.0f + y * (3150.0f + 28.0f * y)));
}
float ref_sig(float x) { return 0.5f * ref_T(0.5f * x) + 0.5f; }

Learned record(ArchKind kind, std::uint64_t inputs, std::uint64_t width, std::uint64_t kernel,
               std::vector<std::uint64_t> dil) {
    Learned l;
    l.arch = Arch{kind, inputs, width, kernel, std::move(dil)};
    l.in_gain.assign(inputs, 1.0f);
    l.cab_taps = 16;
    return l;
}

// The same count as the build makes: a GRU with 2 inputs and width 8 needs 8 * 35 + 1 = 281
// floats; a TCN with 2 inputs, width 4, kernel 2 and one layer needs 4 * 13 + 1 = 53.
std::size_t net_floats(const Learned& l) {
    const auto& a = l.arch;
    const std::size_t F = a.width, G = a.inputs;
    const std::size_t U = a.kind == ArchKind::gru ? 3 * G + 3 * F + 5 : G + 1 + a.dilations.size() * (F * a.kernel + 2);
    return F * U + 1;
}

std::vector<float> random(std::size_t n, std::uint32_t seed, float s = 0.4f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-s, s);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Straight from the record's layout: row-major blocks, full histories.
struct RefNet {
    Learned l;
    std::vector<float> w;
    std::vector<float> h;                               // GRU
    std::vector<std::vector<std::vector<float>>> hist;  // TCN: layer, time, channel
    // The first call sets up empty memory, so a new RefNet starts from zeros and has to be taken
    // through the warm-up steps by its user.
    float step(const float* in) {
        const std::size_t F = l.arch.width, G = l.arch.inputs;
        std::vector<float> u(G);
        for (std::size_t i = 0; i < G; ++i) u[i] = in[i] * l.in_gain[i];
        if (l.arch.kind == ArchKind::gru) {
            if (h.empty()) h.assign(F, 0.0f);
            const float* wih = w.data();
            const float* whh = wih + 3 * F * G;
            const float* b = whh + 3 * F * F;
            const float* bhn = b + 3 * F;
            const float* head = bhn + F;
            float out = head[F];
            std::vector<float> nh(F);
            for (std::size_t k = 0; k < F; ++k) {
                float g[3] = {b[k], b[F + k], b[2 * F + k]}, c = bhn[k];
                for (int q = 0; q < 3; ++q)
                    for (std::size_t i = 0; i < G; ++i) g[q] += wih[(q * F + k) * G + i] * u[i];
                // Only r and z here: the third block's hidden product is summed apart in c,
                // because r scales it as a whole.
                for (int q = 0; q < 2; ++q)
                    for (std::size_t j = 0; j < F; ++j) g[q] += whh[(q * F + k) * F + j] * h[j];
                for (std::size_t j = 0; j < F; ++j) c += whh[(2 * F + k) * F + j] * h[j];
                const float r = ref_sig(g[0]), z = ref_sig(g[1]), n = ref_T(g[2] + r * c);
                nh[k] = z * h[k] + (1 - z) * n;
                out += nh[k] * head[k];
            }
            h = nh;
            return out;
        }
        const std::size_t K = l.arch.kernel, L = l.arch.dilations.size();
        if (hist.empty()) hist.resize(L);
        std::vector<float> s(F);
        std::size_t p = 0;
        for (std::size_t k = 0; k < F; ++k) {
            s[k] = w[F * G + k];
            for (std::size_t i = 0; i < G; ++i) s[k] += w[k * G + i] * u[i];
        }
        p = F * G + F;
        // Skip weights follow the weights and biases of all layers, and the output bias comes
        // last.
        const std::size_t skip0 = p + L * (F * F * K + F);
        float out = w[skip0 + L * F];
        for (std::size_t li = 0; li < L; ++li) {
            auto& H = hist[li];
            H.push_back(s);
            const long now = long(H.size()) - 1, d = long(l.arch.dilations[li]);
            std::vector<float> act(F);
            for (std::size_t k = 0; k < F; ++k) {
                float v = w[p + F * F * K + k];
                for (std::size_t j = 0; j < F; ++j)
                    for (std::size_t t = 0; t < K; ++t) {
                        // Taps count back from now: with K = 3 and d = 2 they read 4, 2 and 0
                        // steps ago. Steps before the first are left out, which equals reading the
                        // zeroed ring of the built net.
                        const long idx = now - long(K - 1 - t) * d;
                        if (idx >= 0) v += w[p + (k * F + j) * K + t] * H[std::size_t(idx)][j];
                    }
                act[k] = ref_T(v);
                out += act[k] * w[skip0 + li * F + k];
            }
            for (std::size_t i = 0; i < F; ++i) s[i] += act[i];
            p += F * F * K + F;
        }
        return out;
    }
};

TEST(LearnedNet, MatchesReferenceAndResetsToItsWarmup) {
    std::vector<Learned> cases = {record(ArchKind::gru, 2, 8, 0, {}), record(ArchKind::gru, 1, 5, 0, {}),
                                  record(ArchKind::tcn, 2, 6, 3, {1, 2, 4}), record(ArchKind::tcn, 1, 4, 1, {1})};
    // A gain other than 1 shows that in_gain is applied.
    cases[1].in_gain = {2.0f};
    std::uint32_t seed = 1;
    for (const auto& rec : cases) {
        auto w = random(net_floats(rec), ++seed);
        auto net = build_learned_net(rec, w, 2);
        ASSERT_TRUE(net);
        RefNet ref{rec, w, {}, {}};
        const float zeros[2] = {0, 0};
        // Must count the same steps as the build, or the two nets would enter the comparison with
        // different pasts. Dilations 1, 2 and 4 with kernel 3 give 2 + 2 + 4 + 8 = 16.
        std::size_t warm = rec.arch.kind == ArchKind::gru ? 4096 : 2;
        for (auto d : rec.arch.dilations) warm += (rec.arch.kernel - 1) * d;
        float last = 0;
        for (std::size_t i = 0; i < warm; ++i) last = ref.step(zeros);
        EXPECT_NEAR(net->offset, last, 1e-6f);
        LearnedNet straight = *net;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(-0.8f, 0.8f);
        double max_err = 0, max_ref = 0;
        for (int i = 0; i < 2000; ++i) {
            const float in[2] = {d(rng), d(rng)};
            const float a = learned_process(*net, in, 2), b = ref.step(in);
            max_err = std::max(max_err, double(std::fabs(a - b)));
            max_ref = std::max(max_ref, double(std::fabs(b - last)));
        }
        // The error is judged against the largest swing away from rest, so a net that hardly moved
        // would prove nothing.
        ASSERT_GT(max_ref, 1e-3);
        EXPECT_LT(max_err / max_ref, 1e-5) << int(rec.arch.kind) << " " << rec.arch.width;
        testing::RtScope rt;
        reset_learned_net(*net);
        // Silence with one impulse at step 5, then its tail. Equality is exact even though the
        // TCN's time restarts at 0 after the reset and runs on in the copy.
        for (int i = 0; i < 50; ++i) {
            const float in[2] = {i == 5 ? 0.5f : 0.0f, 0.0f};
            const float a = learned_process(*net, in, 2), b = learned_process(straight, in, 2);
            EXPECT_EQ(a, b) << i;
            // Silence right after a reset must give the offset to the bit, so the output less the
            // offset starts at exactly 0.
            if (i == 0) {
                EXPECT_EQ(a - net->offset, 0.0f);
            }
        }
        if (testing::rt_check_available()) {
            EXPECT_TRUE(rt.counts().clean());
        }
    }
}

TEST(LearnedNet, AGruStateThatTurnsNonFinitePlaysAgainAtTheNextStep) {
    struct Case {
        const char* what;
        std::size_t index;
        float value;
    };
    const Case cases[] = {
        {"nan first", 0, std::nanf("")},
        {"infinity last", 7, INFINITY},
        {"minus infinity", 3, -INFINITY},
    };
    const auto rec = record(ArchKind::gru, 2, 8, 0, {});
    const auto w = random(net_floats(rec), 11);
    for (const Case& c : cases) {
        auto net = build_learned_net(rec, w, 2);
        ASSERT_TRUE(net);
        LearnedNet fresh = *net;  // at its warm-up: what the restored state must play
        const float warm_in[2] = {0.3f, -0.2f};
        // Moves the state away from the snapshot, so that matching `fresh` afterwards shows a
        // restore and not a state that never changed.
        for (int i = 0; i < 20; ++i) learned_process(*net, warm_in, 2);
        // The cases hit the first, the last and an inner unit of 8, since the check has to look at
        // the whole state.
        net->state[c.index] = c.value;
        testing::RtScope rt;
        for (int i = 0; i < 20; ++i) {
            const float in[2] = {0.6f * std::sin(0.3f * float(i)), 0.4f};
            const float a = learned_process(*net, in, 2), b = learned_process(fresh, in, 2);
            ASSERT_TRUE(std::isfinite(a)) << c.what << " step " << i;
            EXPECT_EQ(a, b) << c.what << " step " << i;
            // The step that restores the state also plays its own input; no sample is spent on
            // silence.
            if (i == 0) {
                EXPECT_GT(std::fabs(a - net->offset), 1e-3f) << c.what << ": plays, not silence";
            }
        }
        if (testing::rt_check_available()) {
            EXPECT_TRUE(rt.counts().clean()) << c.what;
        }
    }
}

TEST(LearnedNet, RefusesWhatCannotPlay) {
    auto tcn = record(ArchKind::tcn, 2, 4, 2, {1});
    auto w = random(net_floats(tcn), 3);
    EXPECT_TRUE(build_learned_net(tcn, w, 2));
    EXPECT_FALSE(build_learned_net(tcn, w, 1)) << "two inputs cannot play solo";
    // The largest shapes the record allows are over the budget: no network.
    auto huge = record(ArchKind::tcn, 1, 64, 8, std::vector<std::uint64_t>(16, 4096));
    // 16 rings of 32768 frames by 64 channels, each counted twice, come to 256 MiB of floats.
    EXPECT_FALSE(build_learned_net(huge, random(net_floats(huge), 4), 2));
    // A GRU hidden value below 1e-18 is stored as 0.
    auto gru = record(ArchKind::gru, 1, 1, 0, {});
    std::vector<float> g(net_floats(gru), 0.0f);  // z = 0.5, n = 0: h halves every step
    auto net = build_learned_net(gru, g, 1);
    ASSERT_TRUE(net);
    // Halved to 0.75e-18, it falls under the limit. It is set by hand because the warm-up on zero
    // weights leaves 0.
    net->state[0] = 1.5e-18f;
    const float x = 0.0f;
    learned_process(*net, &x, 1);
    EXPECT_EQ(net->state[0], 0.0f);
}

TEST(LearnedNet, SizesOverTheBudgetAreRefusedWithTheirText) {
    struct Case {
        const char* what;
        Arch arch;
        std::optional<std::string_view> refusal;
    };
    const std::vector<std::uint64_t> three(3, 1);
    // The work limit lies between two and three wide layers: 128 + 2 * 32832 = 65792 products per
    // step, about 3.2e9 per second, against 98624 and about 4.7e9.
    const Case cases[] = {
        {"small tcn", {ArchKind::tcn, 2, 4, 2, {1}}, std::nullopt},
        {"largest gru", {ArchKind::gru, 8, 64, 0, {}}, std::nullopt},
        {"two wide layers", {ArchKind::tcn, 2, 64, 8, {1, 1}}, std::nullopt},
        {"three wide layers: too much work per second", {ArchKind::tcn, 2, 64, 8, three}, text_learned_tcn_size},
        {"largest tcn", {ArchKind::tcn, 1, 64, 8, std::vector<std::uint64_t>(16, 4096)}, text_learned_tcn_size},
        {"outside the record's limits is unplayable, not a size", {ArchKind::tcn, 2, 65, 8, three}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(learned_size_refusal(c.arch), c.refusal) << c.what;
        Learned l = record(c.arch.kind, c.arch.inputs, c.arch.width, c.arch.kernel, c.arch.dilations);
        // Only refused rows are tried, as no text does not mean buildable: width 65 gets none, yet
        // the build turns it down.
        if (c.refusal) {
            EXPECT_FALSE(build_learned_net(l, random(net_floats(l), 5), 2)) << c.what;
        }
    }
    // The rows above compare with the constant itself and would not notice a change in its
    // wording.
    EXPECT_EQ(text_learned_tcn_size, "this learned amp's TCN has an unusable size");
}

}  // namespace
}  // namespace quelvor::hendrove::neural
