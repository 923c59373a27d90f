#include "dsp/eq/eq_settled.h"

#include <cmath>
#include <utility>

#include "services/math/vector_isa.h"

// The wider clones below must keep the scalar rounding: no fused
// multiply-adds, whatever the target allows.
#pragma GCC optimize("fp-contract=off")
// The wide vector helpers are always inlined into their clones; their
// out-of-line ABI never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quelvor {

namespace {

// The bands form a pipeline: lanes 2j and 2j + 1 of vector v hold band
// v * (W / 2) + j (left, right), and at step t band g works on frame
// t - lag * g, the frame band g - 1 finished `lag` steps earlier (a lag above
// 1 keeps a short pipeline from waiting on its own outputs). A band's chunk
// ends at its frame 16k + 15, i.e. at steps t = lag * g - 1 (mod 16); the step
// loop is unrolled by 16 so those flushes sit at fixed lanes.
template <int W>
struct Lanes {
    typedef double vec __attribute__((vector_size(W * 8)));
    typedef long long ivec __attribute__((vector_size(W * 8)));
};

// {a[W-2], a[W-1], b[0] .. b[W-3]}: the last band of `a` moves into the next vector.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::vec shift_band(typename Lanes<W>::vec a, typename Lanes<W>::vec b) {
    if constexpr (W == 2) {
        (void)b;
        return a;
    } else if constexpr (W == 4) {
        return __builtin_shufflevector(a, b, 2, 3, 4, 5);
    } else {
        return __builtin_shufflevector(a, b, 6, 7, 8, 9, 10, 11, 12, 13);
    }
}

inline double flush30(double v) noexcept { return std::fabs(v) < 1e-30 ? 0.0 : v; }

template <int W, int NV, int Lag>
[[gnu::always_inline]] inline void settled_body(EqBandState* const* bands, int count, double* l, double* r,
                                                std::size_t frames) {
    using vec = typename Lanes<W>::vec;
    using ivec = typename Lanes<W>::ivec;
    constexpr int per_vec = W / 2;
    constexpr int lane_bands = NV * per_vec;
    static_assert(16 % Lag == 0);
    vec a1[NV], a2[NV], a3[NV], m0[NV], m1[NV], m2[NV], ic1[NV], ic2[NV], saved1[NV], saved2[NV];
    vec out[Lag][NV];  // out[t % Lag]: the outputs of step t
    ivec band_of[NV];
    for (int v = 0; v < NV; ++v) {
        for (int k = 0; k < W; ++k) {
            const int g = v * per_vec + k / 2;
            band_of[v][k] = g;
            for (int q = 0; q < Lag; ++q) out[q][v][k] = 0.0;
            if (g < count) {
                const EqBandState& b = *bands[g];
                const EqSection& s = b.sections[0];
                a1[v][k] = s.a1, a2[v][k] = s.a2, a3[v][k] = s.a3;
                m0[v][k] = s.m0, m1[v][k] = s.m1, m2[v][k] = s.m2;
                ic1[v][k] = b.mem[k & 1][0][0];
                ic2[v][k] = b.mem[k & 1][0][1];
            } else {
                a1[v][k] = a2[v][k] = a3[v][k] = m0[v][k] = m1[v][k] = m2[v][k] = 0.0;
                ic1[v][k] = ic2[v][k] = 0.0;
            }
        }
        saved1[v] = ic1[v];
        saved2[v] = ic2[v];
    }
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(frames);
    const std::ptrdiff_t last_start = static_cast<std::ptrdiff_t>(Lag) * (count - 1);  // the last band's first step
    const std::ptrdiff_t steps = n + last_start;
    const int out_lane = 2 * ((count - 1) % per_vec);
    const ivec magnitude = ivec{} + 0x7fffffffffffffffLL;
    const vec tiny = vec{} + 1e-30;
    // Memories below 1e-30 in the lanes of `mask` become 0.
    auto flush = [&](vec x, ivec mask) __attribute__((always_inline)) {
        const ivec hit = reinterpret_cast<vec>(reinterpret_cast<ivec>(x) & magnitude) < tiny;
        return reinterpret_cast<vec>(reinterpret_cast<ivec>(x) & ~(hit & mask));
    };
    // One step's arithmetic on every lane; `o` holds the outputs of Lag steps ago.
    auto compute = [&](vec (&o)[NV], std::ptrdiff_t t) __attribute__((always_inline)) {
        vec in[NV];
        vec head = {};
        if (t < n) {
            head[W - 2] = l[t];
            head[W - 1] = r[t];
        }
        in[0] = shift_band<W>(head, o[0]);
#pragma GCC unroll 8
        for (int v = 1; v < NV; ++v) in[v] = shift_band<W>(o[v - 1], o[v]);
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            const vec x = in[v];
            const vec d = x - ic2[v];
            const vec bp = a1[v] * ic1[v] + a2[v] * d;
            const vec lp = ic2[v] + a2[v] * ic1[v] + a3[v] * d;
            ic1[v] = 2.0 * bp - ic1[v];
            ic2[v] = 2.0 * lp - ic2[v];
            const vec y = m0[v] * x + m1[v] * bp + m2[v] * lp;
            o[v] = x + (y - x);  // the fade mix at fade 1
        }
    };
    auto emit = [&](const vec (&o)[NV], std::ptrdiff_t t) __attribute__((always_inline)) {
        const std::ptrdiff_t f = t - last_start;
        l[f] = o[NV - 1][out_lane];
        r[f] = o[NV - 1][out_lane + 1];
    };
    // Steady steps, 16 at a time: every band busy, the chunk ends at fixed lanes.
    auto steady = [&]<int P>(std::ptrdiff_t t) __attribute__((always_inline)) {
        vec (&o)[NV] = out[P % Lag];
        compute(o, t);
#pragma GCC unroll 24
        for (int g = 0; g < lane_bands; ++g) {
            if ((Lag * g) % 16 != (P + 1) % 16) continue;
            const int v = g / per_vec;
            const ivec mask = band_of[v] == g;
            ic1[v] = flush(ic1[v], mask);
            ic2[v] = flush(ic2[v], mask);
        }
        emit(o, t);
    };
    // The steps while the pipeline fills and drains: bands start from their
    // own memories, and store them once their last frame is done.
    auto edge = [&]<int Q>(std::ptrdiff_t t) __attribute__((always_inline)) {
        vec (&o)[NV] = out[Q];
        compute(o, t);
        const long long ends = (t + 1) & 15;
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            const ivec mask = ((band_of[v] * Lag) & 15) == ends;
            ic1[v] = flush(ic1[v], mask);
            ic2[v] = flush(ic2[v], mask);
        }
        if (t >= last_start) emit(o, t);
        if (t >= n - 1 && (t - (n - 1)) % Lag == 0) {  // band g has finished the block: its last chunk ends here
            const int g = static_cast<int>((t - (n - 1)) / Lag);
            const int k = 2 * (g % per_vec);
            EqBandState& b = *bands[g];
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) {
                if (v != g / per_vec) continue;
                b.mem[0][0][0] = flush30(ic1[v][k]);
                b.mem[1][0][0] = flush30(ic1[v][k + 1]);
                b.mem[0][0][1] = flush30(ic2[v][k]);
                b.mem[1][0][1] = flush30(ic2[v][k + 1]);
            }
        }
        if (t + 1 < static_cast<std::ptrdiff_t>(Lag) * count && (t + 1) % Lag == 0) {
            // band (t + 1) / Lag starts next step, from its own memories
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) {
                const ivec mask = band_of[v] == static_cast<long long>((t + 1) / Lag);
                ic1[v] = reinterpret_cast<vec>((reinterpret_cast<ivec>(saved1[v]) & mask) |
                                               (reinterpret_cast<ivec>(ic1[v]) & ~mask));
                ic2[v] = reinterpret_cast<vec>((reinterpret_cast<ivec>(saved2[v]) & mask) |
                                               (reinterpret_cast<ivec>(ic2[v]) & ~mask));
            }
        }
    };
    for (std::ptrdiff_t t = 0; t < steps;) {
        if (t % 16 == 0 && t >= last_start && t + 15 < n - 1) {
            [&]<std::size_t... P>(std::index_sequence<P...>) __attribute__((always_inline)) {
                (steady.template operator()<static_cast<int>(P)>(t + static_cast<std::ptrdiff_t>(P)), ...);
            }(std::make_index_sequence<16>{});
            t += 16;
        } else {
            if constexpr (Lag == 2) {
                if (t & 1)
                    edge.template operator()<1>(t);
                else
                    edge.template operator()<0>(t);
            } else {
                edge.template operator()<0>(t);
            }
            ++t;
        }
    }
}

using SettledFn = void (*)(EqBandState* const*, int, double*, double*, std::size_t);

template <int NV>
[[gnu::target("avx512f")]] void settled_w8(EqBandState* const* b, int count, double* l, double* r, std::size_t n) {
    settled_body<8, NV, (NV <= 2 ? 2 : 1)>(b, count, l, r, n);
}
template <int NV>
[[gnu::target("avx2")]] void settled_w4(EqBandState* const* b, int count, double* l, double* r, std::size_t n) {
    settled_body<4, NV, (NV <= 2 ? 2 : 1)>(b, count, l, r, n);
}
template <int NV>
void settled_w2(EqBandState* const* b, int count, double* l, double* r, std::size_t n) {
    settled_body<2, NV, (NV <= 2 ? 2 : 1)>(b, count, l, r, n);
}

constexpr SettledFn k_w8[6] = {settled_w8<1>, settled_w8<2>, settled_w8<3>, settled_w8<4>, settled_w8<5>, settled_w8<6>};
constexpr SettledFn k_w4[6] = {settled_w4<1>, settled_w4<2>, settled_w4<3>, settled_w4<4>, settled_w4<5>, settled_w4<6>};
constexpr SettledFn k_w2[6] = {settled_w2<1>, settled_w2<2>, settled_w2<3>, settled_w2<4>, settled_w2<5>, settled_w2<6>};

unsigned detect_width() noexcept {
    switch (widest_vector_isa()) {
        case VectorIsa::avx512f: return 8;
        case VectorIsa::avx2: return 4;
        default: return 2;
    }
}

// Decided once when the library loads, so the audio thread never waits on it.
const unsigned k_width = detect_width();

}  // namespace

// A static initialiser elsewhere may run before k_width is set.
unsigned eq_settled_width() noexcept { return k_width != 0 ? k_width : 2; }

void eq_run_settled(EqBandState* const* bands, int count, double* l, double* r, std::size_t n,
                    unsigned width) noexcept {
    if (count <= 0 || n == 0) return;
    width = width == 0 ? eq_settled_width() : width >= 8 ? 8 : width >= 4 ? 4 : 2;
    const int per_vec = static_cast<int>(width / 2);
    const int vectors = (count + per_vec - 1) / per_vec;
    if (vectors > 6) return;
    const SettledFn* table = width == 8 ? k_w8 : width == 4 ? k_w4 : k_w2;
    table[vectors - 1](bands, count, l, r, n);
}

}  // namespace quelvor
