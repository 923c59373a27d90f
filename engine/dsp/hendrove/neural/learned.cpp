/*
 * Builds a GRU or TCN from a flat list of floats and runs it one sample at a time.
 * build_learned_net checks shape and budget, arranges the weights, then runs learned_process on
 * silence to find the resting output and take a snapshot for later resets. learned_process scales
 * the inputs and hands them to gru_step or tcn_step, which rely on the layout the build wrote.
 * Both use state and scratch, but the GRU keeps its memory in state and the TCN in each layer's
 * history ring.
 */
#include "dsp/hendrove/neural/learned.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/hendrove/neural/infer.h"
#include "dsp/hendrove/neural/nam.h"

namespace quelvor::hendrove::neural {

namespace {

inline float T(float x) noexcept { return tanh_approx_unclamped(x); }

// The input and hidden blocks each hold 3 * F rows, in the order r, z, candidate. New values go to
// scratch and are swapped in at the end, so each unit reads the previous step's state, while the
// output is summed from the new one.
float gru_step(LearnedNet& n, const float* u) noexcept {
    const std::size_t F = n.width, G = n.inputs;
    const float* w = n.weights.data();
    const float* wih = w + n.gru.input_weights;
    const float* whh = w + n.gru.hidden_weights;
    const float* b = w + n.gru.biases;
    const float* bhn = w + n.gru.n_hidden_bias;
    const float* head = w + n.gru.head;
    const float* h = n.state.data();
    float* next = n.scratch.data();
    float out = w[n.gru.head_bias];
    for (std::size_t k = 0; k < F; ++k) {
        float r = b[k] + dot(wih + k * G, u, G) + dot(whh + k * F, h, F);
        float z = b[F + k] + dot(wih + (F + k) * G, u, G) + dot(whh + (F + k) * F, h, F);
        const float a = b[2 * F + k] + dot(wih + (2 * F + k) * G, u, G);
        const float c = bhn[k] + dot(whh + (2 * F + k) * F, h, F);
        r = 0.5f * T(0.5f * r) + 0.5f;
        z = 0.5f * T(0.5f * z) + 0.5f;
        // r scales the finished hidden product together with its own bias, not the hidden values
        // going into it. That is why bhn is kept apart from b.
        const float nn = T(a + r * c);
        float hk = z * h[k] + (1.0f - z) * nn;
        // Keeps a decaying state out of the subnormal range, where arithmetic can be slow. A NaN
        // fails the comparison and stays, to be caught by learned_process on the next call.
        if (std::fabs(hk) < 1e-18f) hk = 0.0f;
        next[k] = hk;
        out += hk * head[k];
    }
    n.state.swap(n.scratch);
    return out;
}

float tcn_step(LearnedNet& n, const float* u) noexcept {
    const std::size_t F = n.width, G = n.inputs;
    float* state = n.state.data();
    float* act = n.scratch.data();
    for (std::size_t k = 0; k < F; ++k) state[k] = n.input_bias[k] + dot(n.input_weights.data() + k * G, u, G);
    n.time += 1;
    float out = n.out_bias;
    for (TcnLayer& l : n.layers) {
        // Stored before the taps are read, since the last tap has delay 0 and needs this step's
        // frame.
        std::memcpy(l.history.data() + (n.time & l.mask) * F, state, F * sizeof(float));
        const std::size_t K = l.delays.size();
        for (std::size_t k = 0; k < F; ++k) {
            float v = l.bias[k];
            const float* wk = l.weights.data() + k * K * F;
            // The subtraction may wrap below 0, yet the mask picks the right slot because ring
            // sizes are powers of two: time 1 less delay 2, masked with 3, is slot 3.
            for (std::size_t t = 0; t < K; ++t)
                v += dot(wk + t * F, l.history.data() + ((n.time - l.delays[t]) & l.mask) * F, F);
            const float a = T(v);
            act[k] = a;
            out += a * l.skip[k];
        }
        for (std::size_t i = 0; i < F; ++i) state[i] += act[i];
    }
    return out;
}

}  // namespace

float learned_process(LearnedNet& net, const float* input, std::size_t count) noexcept {
    float u[8] = {};
    const std::size_t G = std::min<std::size_t>(net.inputs, 8);
    for (std::size_t i = 0; i < G && i < count; ++i) {
        const float x = std::fabs(input[i]) < 1e-18f ? 0.0f : input[i];
        u[i] = x * net.in_gain[i];
    }
    // A hidden state that went non-finite would stay so for good: start again
    // from the warmed-up state instead.
    if (net.is_gru && !std::ranges::all_of(net.state, [](float v) { return std::isfinite(v); }))
        std::ranges::copy(net.snapshot, net.state.begin());
    // The TCN needs no restore: its state is rebuilt from the input on each call, and old frames
    // pass out of reach of the taps.
    const float y = net.is_gru ? gru_step(net, u) : tcn_step(net, u);
    return std::isfinite(y) ? y : 0.0f;
}

namespace {

// The shape limits of the record; a shape outside them is not playable.
bool learned_shape_fits(const Arch& a) noexcept {
    const std::uint64_t F = a.width, G = a.inputs;
    if (F < 1 || F > 64 || G < 1 || G > 8) return false;
    if (a.kind == ArchKind::gru) return true;
    if (a.kernel < 1 || a.kernel > 8 || a.dilations.empty() || a.dilations.size() > 16) return false;
    return std::ranges::all_of(a.dilations, [](std::uint64_t d) { return d >= 1 && d <= 4096; });
}

struct LearnedCost {
    double mults = 0.0;  // per step
    double bytes = 0.0;
    double warm = 0.0;  // warm-up steps
};

// Of a shape that fits; measured as a capture is.
LearnedCost learned_cost(const Arch& a) noexcept {
    const bool gru = a.kind == ArchKind::gru;
    const std::uint64_t F = a.width, G = a.inputs, K = a.kernel, L = a.dilations.size();
    // Floats per channel; the whole list is F * U + 1, the last being the output bias. In the GRU
    // the 5 is three biases, the hidden bias and the head weight; in a TCN layer the 2 is the bias
    // and the skip weight.
    const std::uint64_t U = gru ? 3 * G + 3 * F + 5 : G + 1 + L * (F * K + 2);
    LearnedCost c;
    c.mults = gru ? double(3 * F * (F + G) + F) : double(F * G);
    c.bytes = 4.0 * double(F * U + 1 + 4 * F);
    c.warm = gru ? 4096.0 : 2.0;
    if (!gru)
        for (auto d : a.dilations) {
            c.mults += double(F * K * F + F);
            // Counted twice, for the history and its copy in the snapshot. Kernel 3 with dilation
            // 4 needs 9 frames, rounded up to 16.
            c.bytes += 4.0 * double(std::bit_ceil((K - 1) * d + 1) * F * 2);
            // Kernel 3 with dilations 1, 2 and 4 warms up for 2 + 2 + 4 + 8 = 16 steps, one more
            // than it takes to fill the taps' reach.
            c.warm += double((K - 1) * d);
        }
    return c;
}

bool over_budget(const LearnedCost& c) noexcept {
    return c.bytes > nam_max_bytes || c.mults * 48000.0 > nam_max_mults_per_second || c.mults * c.warm > nam_max_warmup_mults;
}

}  // namespace

std::optional<std::string_view> learned_size_refusal(const Arch& arch) noexcept {
    // A shape outside the limits gets nothing too, so an empty result does not mean the net can be
    // built. The limits come first because K - 1 in learned_cost would wrap for a TCN kernel of 0.
    if (!learned_shape_fits(arch) || !over_budget(learned_cost(arch))) return std::nullopt;
    return arch.kind == ArchKind::gru ? text_learned_gru_size : text_learned_tcn_size;
}

std::optional<LearnedNet> build_learned_net(const Learned& record, std::span<const float> floats,
                                            std::uint64_t fed_values) {
    const Arch& a = record.arch;
    const std::uint64_t F = a.width, G = a.inputs;
    if (!learned_shape_fits(a) || G > fed_values || record.in_gain.size() != G) return std::nullopt;
    const bool gru = a.kind == ArchKind::gru;
    const std::uint64_t K = a.kernel, L = a.dilations.size();
    const std::uint64_t U = gru ? 3 * G + 3 * F + 5 : G + 1 + L * (F * K + 2);
    // Extra floats are ignored; with too few, the copies below would read past the end.
    if (floats.size() < F * U + 1) return std::nullopt;
    // Over the budget a capture has: the commands that bring such a rig say so
    // (learned_size_refusal), and the rig plays without the network.
    const LearnedCost cost = learned_cost(a);
    if (over_budget(cost)) return std::nullopt;
    const double warm = cost.warm;

    LearnedNet n;
    n.width = F;
    n.inputs = G;
    n.is_gru = gru;
    n.solo = record.solo;
    for (std::size_t i = 0; i < G; ++i) n.in_gain[i] = record.in_gain[i];
    n.state.assign(F, 0.0f);
    n.scratch.assign(F, 0.0f);
    if (gru) {
        n.weights.assign(floats.begin(), floats.begin() + static_cast<std::ptrdiff_t>(F * U + 1));
        // With F = 8 and G = 2 the blocks start at 0, 48, 240, 264 and 272, and the output bias is
        // at 280.
        n.gru.input_weights = 0;
        n.gru.hidden_weights = 3 * F * G;
        n.gru.biases = 3 * F * (F + G);
        n.gru.n_hidden_bias = n.gru.biases + 3 * F;
        n.gru.head = n.gru.biases + 4 * F;
        n.gru.head_bias = F * U;
    } else {
        std::size_t p = 0;
        n.input_weights.assign(floats.begin(), floats.begin() + static_cast<std::ptrdiff_t>(F * G));
        p = F * G;
        n.input_bias.assign(floats.begin() + static_cast<std::ptrdiff_t>(p),
                            floats.begin() + static_cast<std::ptrdiff_t>(p + F));
        p += F;
        for (auto d : a.dilations) {
            TcnLayer l;
            l.weights.resize(F * K * F);
            // Turns the order output, input, tap into output, tap, input, so that tcn_step can
            // take one dot product per tap over adjacent floats. With F = 2 and K = 3, output 1,
            // input 0, tap 2 moves from 8 to 10.
            for (std::size_t k = 0; k < F; ++k)
                for (std::size_t j = 0; j < F; ++j)
                    for (std::size_t t = 0; t < K; ++t) l.weights[(k * K + t) * F + j] = floats[p + (k * F + j) * K + t];
            p += F * F * K;
            l.bias.assign(floats.begin() + static_cast<std::ptrdiff_t>(p), floats.begin() + static_cast<std::ptrdiff_t>(p + F));
            p += F;
            for (std::size_t t = 0; t < K; ++t) l.delays.push_back((K - 1 - t) * d);
            const std::uint64_t frames = std::bit_ceil((K - 1) * d + 1);
            l.history.assign(frames * F, 0.0f);
            l.mask = frames - 1;
            n.layers.push_back(std::move(l));
        }
        // The skip weights of all layers follow the last layer's bias in the list, hence a second
        // loop.
        for (auto& l : n.layers) {
            l.skip.assign(floats.begin() + static_cast<std::ptrdiff_t>(p), floats.begin() + static_cast<std::ptrdiff_t>(p + F));
            p += F;
        }
        n.out_bias = floats[p];
    }

    const float zeros[8] = {};
    const std::uint64_t steps = static_cast<std::uint64_t>(warm);
    float y = 0.0f;
    for (std::uint64_t i = 0; i < steps; ++i) y = learned_process(n, zeros, 8);
    n.offset = y;
    if (gru) {
        n.snapshot = n.state;
    } else {
        for (const auto& l : n.layers) {
            const std::uint64_t frames = l.mask + 1;
            // Frames are saved newest first, by age and not by slot, so that a reset can lay them
            // out for time 0.
            for (std::uint64_t m = 0; m < frames; ++m) {
                const float* f = l.history.data() + ((n.time - m) & l.mask) * F;
                n.snapshot.insert(n.snapshot.end(), f, f + F);
            }
        }
    }
    return n;
}

void reset_learned_net(LearnedNet& n) noexcept {
    if (n.is_gru) {
        std::copy(n.snapshot.begin(), n.snapshot.end(), n.state.begin());
        return;
    }
    // Age m goes to slot -m under the mask: in a ring of 8, age 1 goes to slot 7, just behind slot
    // 0. state is left alone, as tcn_step overwrites it first.
    n.time = 0;
    const std::size_t F = n.width;
    std::size_t p = 0;
    for (auto& l : n.layers) {
        const std::uint64_t frames = l.mask + 1;
        for (std::uint64_t m = 0; m < frames; ++m, p += F)
            std::memcpy(l.history.data() + ((0 - m) & l.mask) * F, n.snapshot.data() + p, F * sizeof(float));
    }
}

void copy_learned_state(LearnedNet& to, const LearnedNet& from) noexcept {
    // On a mismatch nothing is copied. Weights, offset and snapshot stay as they are in any case,
    // so a later reset takes `to` back to its own warm-up.
    if (to.is_gru != from.is_gru || to.width != from.width || to.layers.size() != from.layers.size()) return;
    to.time = from.time;
    std::copy(from.state.begin(), from.state.end(), to.state.begin());
    for (std::size_t i = 0; i < to.layers.size(); ++i)
        if (to.layers[i].history.size() == from.layers[i].history.size())
            std::copy(from.layers[i].history.begin(), from.layers[i].history.end(), to.layers[i].history.begin());
}

}  // namespace quelvor::hendrove::neural
