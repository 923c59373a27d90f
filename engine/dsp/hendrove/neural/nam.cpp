/*
 * Turns a capture's architecture name, JSON configuration and base64 weights into one of three
 * playable models, then runs audio through it one sample or one block at a time. load_nam_capture
 * decodes the floats and picks a loader, which checks sizes and the cost budget before sizing
 * anything large and reads the weights strictly in file order. It then resets the model and feeds
 * it silence until its memory has settled. During playback only the histories and their time, the
 * LSTM hidden and cell values, or the linear ring and its position carry over from call to call.
 * The processing functions are noexcept and work in buffers that the loaders sized, so those sizes
 * are what keep them in bounds.
 */
#include "dsp/hendrove/neural/nam.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "services/json/json.h"
#include "services/text/base64.h"

namespace quelvor::hendrove::neural {

namespace {

constexpr std::string_view text_damaged = "the capture's weights are damaged";
constexpr std::string_view text_convnet =
    "this is a NAM ConvNet capture; Hendrove plays WaveNet, LSTM and Linear captures (nearly every capture is a "
    "WaveNet)";
constexpr std::string_view text_control =
    "this capture takes extra control inputs (a parametric model); Hendrove plays single-input captures";
constexpr std::string_view text_lstm_size = "this capture's LSTM has an unusable size";
constexpr std::string_view text_linear = "this capture's Linear model does not match its weights";
constexpr std::string_view text_head = "this capture uses a WaveNet head Hendrove can't play yet (a newer NAM format)";
constexpr std::string_view text_no_layers = "this capture's WaveNet has no layers";
constexpr std::string_view text_newer = "this capture uses a newer NAM WaveNet layout Hendrove can't play yet";
constexpr std::string_view text_no_dilations = "WaveNet layer without dilations";
constexpr std::string_view text_wavenet_size = "this capture's WaveNet has an unusable size";
constexpr std::string_view text_misfit = "this capture's WaveNet arrays don't fit together";
constexpr std::string_view text_run_out =
    "the capture has fewer weights than its architecture needs (a damaged or unsupported file)";
constexpr std::string_view text_not_mono = "this capture's WaveNet is not mono in, mono out";
constexpr std::string_view text_fewer = "the capture has fewer weights than its architecture needs";
constexpr std::string_view text_more =
    "the capture has more weights than its architecture uses (a damaged or unsupported file)";
constexpr std::string_view text_rate = "this capture's sample rate is unusable";

std::string missing_text(std::string_view key) {
    return "this capture's layout is missing \"" + std::string(key) + "\" (a newer or unknown NAM format)";
}

// An absent key and a value that as_u64 rejects both come back as nullopt, so callers report
// either one as a missing key.
std::optional<std::uint64_t> config_int(const json::Value& object, std::string_view key) {
    const json::Value* v = json::member(object, key);
    if (!v) return std::nullopt;
    return json::as_u64(*v);
}

// A forward-only cursor over the weights. It keeps a reference, so the vector must outlive the
// reader, and pos_ never passes the end because both take functions check first and leave pos_
// alone when they refuse.
class WeightReader {
public:
    explicit WeightReader(const std::vector<float>& w) : w_(w) {}
    std::size_t remaining() const { return w_.size() - pos_; }
    std::optional<std::vector<float>> take(std::uint64_t n) {
        if (n > remaining()) return std::nullopt;
        std::vector<float> out(w_.begin() + static_cast<std::ptrdiff_t>(pos_),
                               w_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }
    // The file holds rows one after another; the model keeps columns.
    std::optional<std::vector<float>> take_matrix(std::uint64_t rows, std::uint64_t cols) {
        // Dividing instead of multiplying keeps a huge rows * cols from wrapping round and
        // slipping under the limit. With cols at zero the product is zero and the result is an
        // empty matrix.
        if (cols != 0 && rows > remaining() / cols) return std::nullopt;
        std::uint64_t n = rows * cols;
        // A 2 by 3 matrix stored as 1 2 3 4 5 6 comes out as 1 4 2 5 3 6: the value at row 1,
        // column 0 is read from index 3 and written to index 1.
        std::vector<float> out(n);
        for (std::uint64_t r = 0; r < rows; ++r)
            for (std::uint64_t c = 0; c < cols; ++c) out[c * rows + r] = w_[pos_ + r * cols + c];
        pos_ += n;
        return out;
    }

private:
    const std::vector<float>& w_;
    std::size_t pos_ = 0;
};

std::optional<Activation> activation_of(std::string_view s) {
    if (s == "Tanh" || s == "Fasttanh") return Activation::tanh;
    if (s == "Hardtanh") return Activation::hardtanh;
    if (s == "ReLU") return Activation::relu;
    if (s == "LeakyReLU" || s == "PReLU") return Activation::leaky_relu;
    if (s == "Sigmoid") return Activation::sigmoid;
    if (s == "SiLU") return Activation::silu;
    if (s == "LeakyHardtanh" || s == "LeakyHardTanh") return Activation::leaky_hardtanh;
    return std::nullopt;
}

// Accepts a plain string, or an object whose single key is "type" or "name". An object with a
// second key is refused even when its name is known, since extra parameters would otherwise be
// dropped silently. The error quotes the JSON as found, or null when the key is absent.
Result<Activation> read_activation(const json::Value& element) {
    const json::Value* v = json::member(element, "activation");
    const json::Value* name = nullptr;
    if (v && v->is_string()) {
        name = v;
    } else if (v && v->is_object() && v->size() == 1) {
        const json::Value* inner = json::member(*v, "type");
        if (!inner) inner = json::member(*v, "name");
        if (inner && inner->is_string()) name = inner;
    }
    if (name) {
        if (auto a = activation_of(name->get_ref<const std::string&>())) return *a;
    }
    std::string shown = v ? json::write(*v) : std::string("null");
    return fail("this capture uses an activation Hendrove can't play yet (" + shown + ")");
}

// The limits are on memory, on multiplications per second at this sample rate, and on the total
// work of the warm-up. Only strictly larger values fail, so a model exactly at a limit still
// loads.
bool over_budget(const NamBudget& b, double rate) {
    return b.bytes > nam_max_bytes || b.mults_per_sample * rate > nam_max_mults_per_second ||
           b.warmup_samples * b.mults_per_sample > nam_max_warmup_mults;
}

Result<NamModel> load_lstm(const json::Value& config, const std::vector<float>& weights, double rate) {
    std::uint64_t vals[3];
    const char* keys[3] = {"num_layers", "input_size", "hidden_size"};
    for (int i = 0; i < 3; ++i) {
        auto v = config_int(config, keys[i]);
        if (!v) return fail(missing_text(keys[i]));
        vals[i] = *v;
    }
    const std::uint64_t layers = vals[0], input = vals[1], h = vals[2];
    if (input != 1) return fail(std::string(text_control));
    if (layers < 1 || layers > 8 || h < 1 || h > 512) return fail(std::string(text_lstm_size));
    // The cost is added up in doubles from the configuration alone, before the matrices are read.
    // One layer with h = 16 needs 4 * 16 * 17 + 64 = 1152 multiplications, and the head adds 16,
    // giving 1168 per sample.
    NamBudget b;
    const double H = static_cast<double>(h);
    for (std::uint64_t i = 0; i < layers; ++i) {
        const double I = i == 0 ? 1.0 : H;
        // The terms follow the vectors of LstmLayer: weights, bias, the two initial states, xh,
        // cell and gates, at four bytes a float. A new per-layer buffer needs a term here too.
        b.bytes += 4.0 * (4 * H * (I + H) + 4 * H + 2 * H + (I + H) + H + 4 * H);
        b.mults_per_sample += 4 * H * (I + H) + 4 * H;
    }
    b.bytes += 4.0 * H;
    b.mults_per_sample += H;
    // Half a second of silence, 24000 samples at 48 kHz. load_nam_capture works out the same count
    // again for the actual warm-up, so the two formulas must stay equal.
    const double warm = std::floor(0.5 * rate);
    b.warmup_samples = warm > 0.0 ? warm : 0.0;
    if (over_budget(b, rate)) return fail(std::string(text_lstm_size));

    WeightReader reader(weights);
    LstmModel m;
    for (std::uint64_t i = 0; i < layers; ++i) {
        LstmLayer layer;
        layer.input_size = i == 0 ? 1 : h;
        layer.hidden_size = h;
        // The file order for each layer is weights, bias, initial hidden, initial cell. Each of
        // the 4 * h rows covers the layer's input followed by its previous hidden state, the same
        // order in which xh is laid out.
        auto w = reader.take_matrix(4 * h, layer.input_size + h);
        if (!w) return fail(std::string(text_run_out));
        auto bias = reader.take(4 * h);
        if (!bias) return fail(std::string(text_run_out));
        auto ih = reader.take(h);
        if (!ih) return fail(std::string(text_run_out));
        auto ic = reader.take(h);
        if (!ic) return fail(std::string(text_run_out));
        layer.weights = std::move(*w);
        layer.bias = std::move(*bias);
        layer.initial_hidden = std::move(*ih);
        layer.initial_cell = std::move(*ic);
        // These start as zeros only to fix their lengths. The initial hidden and cell values take
        // effect when clear_nam_state copies them in, which must happen before the first step.
        layer.xh.assign(layer.input_size + h, 0.0f);
        layer.cell.assign(h, 0.0f);
        layer.gates.assign(4 * h, 0.0f);
        m.layers.push_back(std::move(layer));
    }
    auto head = reader.take(h);
    if (!head) return fail(std::string(text_run_out));
    m.head_weights = std::move(*head);
    // Exactly one value has to be left over here, the head bias. That also makes weights.back()
    // below the right element.
    if (reader.remaining() == 0) return fail(std::string(text_fewer));
    if (reader.remaining() > 1) return fail(std::string(text_more));
    m.head_bias = weights.back();
    return NamModel(std::move(m));
}

Result<NamModel> load_linear(const json::Value& config, const std::vector<float>& weights) {
    auto r = config_int(config, "receptive_field");
    if (!r) return fail(missing_text("receptive_field"));
    const json::Value* bias_v = json::member(config, "bias");
    const bool has_bias = bias_v && bias_v->is_boolean() && bias_v->get<bool>();
    const std::uint64_t R = *r;
    // Here the whole length is known at once, so it is compared exactly: R = 3 with a bias needs 4
    // weights, without one 3. Too many fails just like too few.
    if (R < 1 || R > 65536 || weights.size() != R + (has_bias ? 1 : 0)) return fail(std::string(text_linear));
    LinearModel m;
    m.taps.resize(R);
    // The taps are reversed because linear_step lays out its samples newest first: weights a b c
    // become taps c b a, so the last weight in the file multiplies the current sample.
    for (std::uint64_t k = 0; k < R; ++k) m.taps[k] = weights[R - 1 - k];
    m.bias = has_bias ? weights[R] : 0.0f;
    // Twice the length, so that linear_step can read R samples in a row from any start position
    // without wrapping.
    m.ring.assign(2 * R, 0.0f);
    return NamModel(std::move(m));
}

Result<NamModel> load_wavenet(const json::Value& config, const std::vector<float>& weights, double rate) {
    if (const json::Value* head = json::member(config, "head"); head && !head->is_null())
        return fail(std::string(text_head));
    const json::Value* layers = json::member(config, "layers");
    if (!layers || !layers->is_array()) return fail(std::string(text_no_layers));

    WeightReader reader(weights);
    WaveNetModel m;
    NamBudget b;
    // S grows to the widest frame found in any array and becomes the common stride of the work
    // buffers. warmup starts at 1 for the current sample and gains the reach of each layer.
    std::uint64_t S = 1;
    std::uint64_t warmup = 1;
    for (const json::Value& el : *layers) {
        const json::Value* gating = json::member(el, "gating_mode");
        const bool gating_ok = !gating || (gating->is_string() && (gating->get_ref<const std::string&>() == "none" ||
                                                                    gating->get_ref<const std::string&>() == "gated"));
        if (json::member(el, "head") || !gating_ok || json::member(el, "film")) return fail(std::string(text_newer));
        auto input = config_int(el, "input_size");
        if (!input) return fail(missing_text("input_size"));
        auto cond = config_int(el, "condition_size");
        if (!cond) return fail(missing_text("condition_size"));
        if (*cond != 1) return fail(std::string(text_control));
        auto head_size = config_int(el, "head_size");
        if (!head_size) return fail(missing_text("head_size"));
        auto channels = config_int(el, "channels");
        if (!channels) return fail(missing_text("channels"));
        auto kernel = config_int(el, "kernel_size");
        if (!kernel) return fail(missing_text("kernel_size"));
        const json::Value* dil = json::member(el, "dilations");
        if (!dil || !dil->is_array()) return fail(std::string(text_no_dilations));
        std::vector<std::uint64_t> dilations;
        // An entry that is no unsigned integer becomes 0, which the range check below rejects, so
        // a bad entry fails the load instead of being skipped.
        for (const json::Value& d : *dil) dilations.push_back(json::as_u64(d).value_or(0));
        const std::uint64_t C = *channels, K = *kernel;
        // These bounds also keep the later integer products small: rows * C * K is at most 512 *
        // 256 * 64, and a history spans at most 65536 * 63 + 1 frames before rounding up.
        bool sizes_ok = !dilations.empty() && C >= 1 && C <= 256 && K >= 1 && K <= 64;
        for (std::uint64_t d : dilations) sizes_ok = sizes_ok && d >= 1 && d <= 65536;
        if (!sizes_ok) return fail(std::string(text_wavenet_size));
        const json::Value* gated_v = json::member(el, "gated");
        // Either spelling turns gating on: a true "gated", or "gating_mode" set to "gated". Gating
        // doubles the output rows of the convolution, its bias and the mix-in, which is what G
        // stands for in the sizes below.
        const bool gated = (gated_v && gated_v->is_boolean() && gated_v->get<bool>()) ||
                           (gating && gating->is_string() && gating->get_ref<const std::string&>() == "gated");
        const std::uint64_t G = gated ? 2 : 1;
        auto activation = read_activation(el);
        if (!activation) return fail(activation.error());
        const json::Value* hb = json::member(el, "head_bias");
        const bool head_bias = hb && hb->is_boolean() && hb->get<bool>();
        // From the second array on, wavenet_block starts the head sum by copying C values from the
        // previous array's head output, so the two widths must be equal.
        if (!m.arrays.empty() && C != m.arrays.back().head_size) return fail(std::string(text_misfit));

        // What this array adds, from its configuration alone, before anything is sized by it.
        const double c = double(C), g = double(G), in = double(*input), hs = double(*head_size), k = double(K);
        double floats = c * in + hs * c + hs, mults = c * in + hs * c;
        for (std::uint64_t d : dilations) {
            // The ring must hold the oldest frame a tap can ask for plus the current one, rounded
            // up to a power of two so that a mask can wrap it. With K = 3 and d = 512 that is 1025
            // frames, rounded to 2048. The allocation further down repeats this formula and must
            // match it.
            const std::uint64_t frames = std::bit_ceil(d * (K - 1) + 1);
            floats += k * g * c * c + 2 * g * c + c * c + c + double(frames) * c;
            mults += k * g * c * c + g * c + c * c;
            warmup += d * (K - 1);
        }
        S = std::max({S, G * C, *head_size, *input, C});
        b.bytes += 4.0 * floats;
        b.mults_per_sample += mults;
        // The work buffers are shared by all arrays and depend on the widest one so far, so they
        // are added to a copy. Adding them to b would count them again for every array.
        NamBudget with_buffers = b;
        // Six work buffers and the inputs of a block, and its tap sources (K <= 64).
        with_buffers.bytes += double(wavenet_block_frames) * (4.0 * (6.0 * double(S) + 1.0) + 8.0 * 64.0);
        // Input and head sizes have no bound of their own, so this has to come before the matrices
        // are read. The warm-up count goes into b only after the loop, where its cost is checked.
        if (over_budget(with_buffers, rate)) return fail(std::string(text_wavenet_size));

        LayerArray a;
        a.channels = C;
        a.input_size = *input;
        a.head_size = *head_size;
        a.gated = gated;
        a.activation = *activation;
        // The file order for an array is the input matrix, then for each dilation the convolution,
        // its bias, the mix-in, the 1x1 matrix and its bias, and last the head matrix with its
        // optional bias. Reordering these reads would shift every later weight.
        auto rech = reader.take_matrix(C, *input);
        if (!rech) return fail(std::string(text_run_out));
        a.rechannel = std::move(*rech);
        for (std::uint64_t d : dilations) {
            WaveNetLayer layer;
            layer.kernel_size = K;
            layer.dilation = d;
            const std::uint64_t rows = G * C;
            auto conv = reader.take(rows * C * K);
            if (!conv) return fail(std::string(text_run_out));
            // File order: output row, input channel, tap; tap t's matrix is column-major.
            layer.conv.resize(rows * C * K);
            // With C = 2, K = 3 and no gating, the weight for row 1, input 0, tap 2 moves from
            // file index (1 * 2 + 0) * 3 + 2 = 8 to 2 * 4 + 0 * 2 + 1 = 9.
            for (std::uint64_t r = 0; r < rows; ++r)
                for (std::uint64_t ci = 0; ci < C; ++ci)
                    for (std::uint64_t t = 0; t < K; ++t)
                        layer.conv[t * rows * C + ci * rows + r] = (*conv)[(r * C + ci) * K + t];
            auto cb = reader.take(rows);
            if (!cb) return fail(std::string(text_run_out));
            auto mix = reader.take_matrix(rows, 1);
            if (!mix) return fail(std::string(text_run_out));
            auto obo = reader.take_matrix(C, C);
            if (!obo) return fail(std::string(text_run_out));
            auto obob = reader.take(C);
            if (!obob) return fail(std::string(text_run_out));
            layer.conv_bias = std::move(*cb);
            layer.mixin = std::move(*mix);
            layer.one_by_one = std::move(*obo);
            layer.one_by_one_bias = std::move(*obob);
            const std::uint64_t frames = std::bit_ceil(d * (K - 1) + 1);
            layer.history.assign(frames * C, 0.0f);
            // Works as a wrap only because frames is a power of two; wavenet_block also gets the
            // ring length back as mask + 1.
            layer.mask = frames - 1;
            a.layers.push_back(std::move(layer));
        }
        auto hr = reader.take_matrix(*head_size, C);
        if (!hr) return fail(std::string(text_run_out));
        a.head_rechannel = std::move(*hr);
        if (head_bias) {
            auto hbw = reader.take(*head_size);
            if (!hbw) return fail(std::string(text_run_out));
            a.head_bias = std::move(*hbw);
        } else {
            // Zeros stand in for an absent bias, so wavenet_block can copy it into the head output
            // without a special case.
            a.head_bias.assign(*head_size, 0.0f);
        }
        m.arrays.push_back(std::move(a));
    }
    if (m.arrays.empty() || m.arrays.front().input_size != 1 || m.arrays.back().head_size != 1)
        return fail(std::string(text_not_mono));
    // As in the LSTM loader, one value must remain; here it is the output scale.
    if (reader.remaining() == 0) return fail(std::string(text_fewer));
    if (reader.remaining() > 1) return fail(std::string(text_more));
    m.head_scale = weights.back();
    m.warmup = warmup;
    b.warmup_samples = double(warmup);
    if (over_budget(b, rate)) return fail(std::string(text_wavenet_size));
    for (auto* buf : {&m.layer_in, &m.layer_out, &m.conv_out, &m.head_sum, &m.head_out, &m.array_in})
        buf->assign(S * wavenet_block_frames, 0.0f);
    m.inputs.assign(wavenet_block_frames, 0.0f);
    m.frame_size = S;
    // The tap table holds one pointer per tap and frame, so it is sized for the longest kernel.
    // The same table also serves the single-source products, which need only n entries.
    std::uint64_t max_kernel = 1;
    for (const auto& a : m.arrays)
        for (const auto& l : a.layers) max_kernel = std::max(max_kernel, l.kernel_size);
    m.tap_frames.assign(max_kernel * wavenet_block_frames, nullptr);
    m.time = 0;
    return NamModel(std::move(m));
}

// n <= wavenet_block_frames steps at once, layer by layer: each frame gets the
// arithmetic of a single step, and the products run over all frames. Frame f
// of every work buffer lies at f * S. A layer's input frames of this block
// stay in its input buffer while its convolution reads them; older frames come
// from the history, which takes the block's frames once the layer is done.
void wavenet_block(WaveNetModel& m, const float* xs, float* ys, std::size_t n) noexcept {
    const std::size_t S = m.frame_size;
    // The model's clock moves on at once, and the rest of the call addresses the histories through
    // t0, the time of the block's first frame.
    const std::uint64_t t0 = m.time;
    m.time += n;
    float* in = m.layer_in.data();
    float* out = m.layer_out.data();
    float* z = m.conv_out.data();
    float* head_sum = m.head_sum.data();
    float* head_out = m.head_out.data();
    float* array_in = m.array_in.data();
    const float** src = m.tap_frames.data();
    for (std::size_t f = 0; f < n; ++f) array_in[f * S] = xs[f];
    std::size_t array_in_size = 1;
    bool first = true;
    for (LayerArray& a : m.arrays) {
        const std::size_t C = a.channels;
        const std::size_t GC = a.gated ? 2 * C : C;
        // The convolution input starts from zeros because the product adds to what is already
        // there. The head sum starts at zero for the first array and continues from the previous
        // array's head output for later ones.
        for (std::size_t f = 0; f < n; ++f) {
            src[f] = array_in + f * S;
            std::fill(in + f * S, in + f * S + C, 0.0f);
            if (first) std::fill(head_sum + f * S, head_sum + f * S + C, 0.0f);
            else std::memcpy(head_sum + f * S, head_out + f * S, C * sizeof(float));
        }
        matmul_frames(in, S, a.rechannel.data(), C, std::min<std::size_t>(array_in_size, a.input_size), 1, src, n);
        for (WaveNetLayer& l : a.layers) {
            const std::uint64_t K = l.kernel_size, d = l.dilation;
            for (std::uint64_t i = 0; i < K; ++i) {
                // Tap i looks (K - 1 - i) * d frames back, so the last tap sees the current frame.
                // With K = 3, d = 4 and n = 8, tap 1 looks 4 back: frames 0 to 3 come from the
                // history, and frames 4 to 7 from input frames 0 to 3 of this block.
                const std::size_t back = std::size_t((K - 1 - i) * d);
                const std::size_t old = std::min(back, n);
                const float** tap = src + i * n;
                // Near the start t0 + f - back wraps below zero, which is harmless for an unsigned
                // value under a power-of-two mask: time 0 looking 8 back in a 16-frame ring gives
                // slot 8, still zero after a clear.
                for (std::size_t f = 0; f < old; ++f) tap[f] = l.history.data() + ((t0 + f - back) & l.mask) * C;
                for (std::size_t f = old; f < n; ++f) tap[f] = in + (f - back) * S;
            }
            // The bias goes in first, then the convolution and the input mix-in accumulate onto
            // it, and the activation sees the full sum.
            fill_frames(z, S, l.conv_bias.data(), GC, n);
            matmul_frames(z, S, l.conv.data(), GC, C, K, src, n);
            mix_frames(z, S, l.mixin.data(), GC, xs, n);
            activate_frames(a.activation, z, S, C, a.gated, n);
            // The history takes this block's input frames; only the last `frames` of them stay.
            const std::size_t frames = std::size_t(l.mask) + 1;
            // Storing must wait until the convolution is done, because a short ring would lose old
            // frames that are still needed. With n = 8 and a 2-frame ring only frames 6 and 7 are
            // stored.
            for (std::size_t f = n > frames ? n - frames : 0; f < n;) {
                // Runs of frames that are contiguous on both sides go in one copy.
                const std::size_t at = std::size_t((t0 + f) & l.mask);
                // The history packs frames C apart and the work buffer S apart, so longer runs
                // need S == C. They also stop at the ring's end: 8 frames from slot 12 of 16 go as
                // 4 and 4.
                const std::size_t run = S == C ? std::min(n - f, frames - at) : 1;
                std::memcpy(l.history.data() + at * C, in + f * S, run * C * sizeof(float));
                f += run;
            }
            residual_frames(head_sum, out, z, in, l.one_by_one_bias.data(), C, S, n);
            // The convolution's tap pointers are no longer needed, so the table is reused to point
            // at the activated frames. The 1x1 product then adds to the output that
            // residual_frames has prepared.
            for (std::size_t f = 0; f < n; ++f) src[f] = z + f * S;
            matmul_frames(out, S, l.one_by_one.data(), C, C, 1, src, n);
            // Only the local pointers trade places, so the next layer reads this one's output
            // without a copy and the next call starts again from the members' own order.
            std::swap(in, out);
        }
        for (std::size_t f = 0; f < n; ++f) {
            std::memcpy(head_out + f * S, a.head_bias.data(), a.head_size * sizeof(float));
            src[f] = head_sum + f * S;
        }
        matmul_frames(head_out, S, a.head_rechannel.data(), a.head_size, C, 1, src, n);
        std::swap(array_in, in);  // the last layer's output is the next array's input
        array_in_size = C;
        first = false;
    }
    // The loader requires a last head size of 1, so the result is the first value of each frame.
    for (std::size_t f = 0; f < n; ++f) ys[f] = m.head_scale * head_out[f * S];
}

float wavenet_step(WaveNetModel& m, float x) noexcept {
    float y = 0.0f;
    wavenet_block(m, &x, &y, 1);
    return y;
}

float lstm_step(LstmModel& m, float x) noexcept {
    const float* prev_hidden = nullptr;
    for (LstmLayer& l : m.layers) {
        const std::size_t I = l.input_size, H = l.hidden_size;
        // Every layer above the first takes the hidden state the layer below has just computed for
        // this same sample. Its input size equals h, so the copy fits.
        if (prev_hidden) std::memcpy(l.xh.data(), prev_hidden, I * sizeof(float));
        else l.xh[0] = x;
        std::memcpy(l.gates.data(), l.bias.data(), 4 * H * sizeof(float));
        // This has to finish before the loop below, which overwrites the hidden half of xh: the
        // gates depend on the previous sample's hidden state.
        matvec_accumulate(l.gates.data(), l.weights.data(), l.weights.size(), 4 * H, l.xh.data(), l.xh.size());
        float* hidden = l.xh.data() + I;
        for (std::size_t j = 0; j < H; ++j) {
            // gates holds four runs of H values: input gate, forget gate, candidate, output gate.
            // The cell is updated first, and the new hidden value is taken from the updated cell.
            const float i = l.gates[j], f = l.gates[H + j], g = l.gates[2 * H + j], o = l.gates[3 * H + j];
            l.cell[j] = sigmoid_approx(f) * l.cell[j] + sigmoid_approx(i) * tanh_approx(g);
            hidden[j] = sigmoid_approx(o) * tanh_approx(l.cell[j]);
        }
        prev_hidden = hidden;
    }
    const LstmLayer& last = m.layers.back();
    return m.head_bias + dot(m.head_weights.data(), last.xh.data() + last.input_size, last.hidden_size);
}

float linear_step(LinearModel& m, float x) noexcept {
    const std::size_t R = m.taps.size();
    // The position walks backwards, so the samples from p onwards run from newest to oldest. With
    // R = 4 and position 0, x goes to slots 3 and 7, and the product reads slots 3 to 6, where 4
    // to 6 mirror 0 to 2.
    std::size_t p = m.position != 0 ? m.position : R;
    p -= 1;
    m.position = p;
    m.ring[p] = x;
    m.ring[p + R] = x;
    return m.bias + dot(m.taps.data(), m.ring.data() + p, R);
}

}  // namespace

// Restores the start state without touching weights or allocating. The WaveNet work buffers are
// left alone because each block fills them before reading.
void clear_nam_state(NamModel& model) noexcept {
    if (auto* w = std::get_if<WaveNetModel>(&model)) {
        for (auto& a : w->arrays)
            for (auto& l : a.layers) std::fill(l.history.begin(), l.history.end(), 0.0f);
        w->time = 0;
    } else if (auto* s = std::get_if<LstmModel>(&model)) {
        for (auto& l : s->layers) {
            std::fill(l.xh.begin(), l.xh.begin() + static_cast<std::ptrdiff_t>(l.input_size), 0.0f);
            std::copy(l.initial_hidden.begin(), l.initial_hidden.end(),
                      l.xh.begin() + static_cast<std::ptrdiff_t>(l.input_size));
            l.cell = l.initial_cell;  // same length: no allocation
        }
    } else if (auto* n = std::get_if<LinearModel>(&model)) {
        std::fill(n->ring.begin(), n->ring.end(), 0.0f);
        n->position = 0;
    }
}

// Magnitudes below 1e-18 enter as exact zero, and a non-finite result leaves as silence. Only the
// output is replaced here; the state stays as the step left it.
float nam_process(NamModel& model, float x) noexcept {
    if (std::fabs(x) < 1e-18f) x = 0.0f;
    float y = 0.0f;
    if (auto* w = std::get_if<WaveNetModel>(&model)) y = wavenet_step(*w, x);
    else if (auto* s = std::get_if<LstmModel>(&model)) y = lstm_step(*s, x);
    else y = linear_step(std::get<LinearModel>(model), x);
    return std::isfinite(y) ? y : 0.0f;
}

// Samples are processed in place. The snapshot matters only on the per-sample path: a WaveNet has
// no feedback, so a bad value in its histories drops out once it is older than the longest reach.
void nam_process_block(NamModel& model, const NamModel& snapshot, float* samples, std::size_t n) noexcept {
    auto* w = std::get_if<WaveNetModel>(&model);
    if (!w) {
        for (std::size_t i = 0; i < n; ++i) samples[i] = nam_process(model, snapshot, samples[i]);
        return;
    }
    while (n > 0) {
        const std::size_t k = std::min(n, wavenet_block_frames);
        float* xs = w->inputs.data();
        // The input is copied out because every layer mixes it in again, while the output goes
        // back into the caller's buffer.
        for (std::size_t i = 0; i < k; ++i) xs[i] = std::fabs(samples[i]) < 1e-18f ? 0.0f : samples[i];
        wavenet_block(*w, xs, samples, k);
        for (std::size_t i = 0; i < k; ++i)
            if (!std::isfinite(samples[i])) samples[i] = 0.0f;
        samples += k;
        n -= k;
    }
}

namespace {

// The input part of xh is skipped because the next step overwrites it; only the hidden and cell
// values feed back.
bool lstm_state_finite(const LstmModel& m) noexcept {
    for (const auto& l : m.layers) {
        for (float v : l.cell)
            if (!std::isfinite(v)) return false;
        for (std::size_t j = l.input_size; j < l.xh.size(); ++j)
            if (!std::isfinite(l.xh[j])) return false;
    }
    return true;
}

}  // namespace

float nam_process(NamModel& model, const NamModel& snapshot, float x) noexcept {
    // A recurrent state that went non-finite would stay so for good: start
    // again from the warmed-up state instead.
    if (auto* s = std::get_if<LstmModel>(&model); s && !lstm_state_finite(*s)) copy_nam_state(model, snapshot);
    return nam_process(model, x);
}

// Copies running state only, into storage that already exists, so it does not allocate. Models of
// different kinds are left alone, and buffers whose lengths differ are skipped.
void copy_nam_state(NamModel& to, const NamModel& from) noexcept {
    if (to.index() != from.index()) return;
    if (auto* w = std::get_if<WaveNetModel>(&to)) {
        const auto& f = std::get<WaveNetModel>(from);
        const std::size_t na = std::min(w->arrays.size(), f.arrays.size());
        for (std::size_t i = 0; i < na; ++i) {
            auto& ta = w->arrays[i];
            const auto& fa = f.arrays[i];
            const std::size_t nl = std::min(ta.layers.size(), fa.layers.size());
            for (std::size_t j = 0; j < nl; ++j)
                if (ta.layers[j].history.size() == fa.layers[j].history.size())
                    std::copy(fa.layers[j].history.begin(), fa.layers[j].history.end(), ta.layers[j].history.begin());
        }
        // The ring slots are addressed from time, so the histories would be read out of order
        // without it. The linear ring and its position belong together in the same way.
        w->time = f.time;
    } else if (auto* s = std::get_if<LstmModel>(&to)) {
        const auto& f = std::get<LstmModel>(from);
        const std::size_t n = std::min(s->layers.size(), f.layers.size());
        for (std::size_t i = 0; i < n; ++i) {
            auto& tl = s->layers[i];
            const auto& fl = f.layers[i];
            if (tl.xh.size() == fl.xh.size()) std::copy(fl.xh.begin(), fl.xh.end(), tl.xh.begin());
            if (tl.cell.size() == fl.cell.size()) std::copy(fl.cell.begin(), fl.cell.end(), tl.cell.begin());
        }
    } else {
        auto& t = std::get<LinearModel>(to);
        const auto& f = std::get<LinearModel>(from);
        if (t.ring.size() == f.ring.size()) {
            std::copy(f.ring.begin(), f.ring.end(), t.ring.begin());
            t.position = f.position;
        }
    }
}

Result<LoadedCapture> load_nam_capture(const Capture& capture) {
    auto bytes = text::decode_base64_unpadded(capture.weights);
    if (!bytes) return fail(std::string(text_damaged));
    std::vector<float> weights(bytes->size() / 4);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const std::uint8_t* p = bytes->data() + 4 * i;
        // Each weight is four bytes, lowest first, assembled by shifts so that the host's byte
        // order does not matter: 00 00 80 3F gives 0x3F800000, which is 1.0.
        const std::uint32_t u = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                (std::uint32_t(p[3]) << 24);
        weights[i] = std::bit_cast<float>(u);
    }
    bytes.reset();

    const std::string& arch = capture.architecture;
    if (arch == "ConvNet") return fail(std::string(text_convnet));
    if (arch != "LSTM" && arch != "Linear" && arch != "WaveNet")
        return fail("this capture's architecture (" + arch + ") is not one Hendrove can play yet");
    const double rate = capture.sample_rate;
    // The rate scales both the budget and the LSTM warm-up length, so it is checked before a
    // loader uses it.
    if (!std::isfinite(rate) || rate < 8000.0 || rate > 384000.0) return fail(std::string(text_rate));

    Result<NamModel> built = arch == "LSTM"     ? load_lstm(capture.config, weights, rate)
                             : arch == "Linear" ? load_linear(capture.config, weights)
                                                : load_wavenet(capture.config, weights, rate);
    if (!built) return fail(built.error());
    NamModel model = std::move(*built);
    clear_nam_state(model);
    // Stays 0 for a linear model, whose cleared ring is already what silence would leave behind.
    std::uint64_t warm = 0;
    if (auto* w = std::get_if<WaveNetModel>(&model)) warm = w->warmup;
    else if (std::holds_alternative<LstmModel>(model)) {
        const double n = std::floor(0.5 * rate);
        warm = n > 0.0 ? static_cast<std::uint64_t>(n) : 0;
    }
    if (std::holds_alternative<WaveNetModel>(model)) {
        // Silent steps a block at a time (the same steps, sooner).
        std::vector<float> silence(wavenet_block_frames);
        for (std::uint64_t left = warm; left > 0;) {
            const std::size_t k = std::size_t(std::min<std::uint64_t>(left, wavenet_block_frames));
            // The block call writes its output over this buffer, so it must be zeroed again each
            // time. Passing the model as its own snapshot is fine because the WaveNet path never
            // reads the snapshot.
            std::fill(silence.begin(), silence.end(), 0.0f);
            nam_process_block(model, model, silence.data(), k);
            left -= k;
        }
    } else {
        for (std::uint64_t i = 0; i < warm; ++i) (void)nam_process(model, 0.0f);
    }
    // Both copies are taken after the warm-up and start out equal, so one can later restore the
    // other. Tap pointers copied along still point into the source model, but wavenet_block
    // refills them before use.
    LoadedCapture out{model, model, static_cast<float>(rate)};
    return out;
}

}  // namespace quelvor::hendrove::neural
