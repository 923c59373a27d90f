/*
 * Reads a model file's bytes into a SplitModel, and writes such files from a seed.
 * parse_split_model checks the mark and header length, parses the JSON header, widens the binary16
 * weights to floats, then reads the config and passes the result to check_network. That walks the
 * layers by tensor name in encoder, middle and decoder order, handing the output width of one
 * convolution to the next as its input width. write_test_model makes the same walk to produce the
 * tensors, so a change to the layer names or widths in one must be made in the other.
 */
#include "dsp/fenlowe/model.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "services/json/json.h"

namespace quelvor::fenlowe {

namespace {

// Tests by division, since a wrapped product could look small: a * b passes 64 bits exactly when b
// > max / a. A zero a skips the division. On failure out keeps its value, and passing the same
// variable as a and out works because a is a copy.
bool mul_ok(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
    out = a * b;
    return true;
}

const json::Value* object_member(const json::Value& v, std::string_view key) {
    return v.is_object() ? json::member(v, key) : nullptr;
}

// A weight [cout, cin, kh, kw] (or a pointwise [cout, cin, 1...]) and its bias.
struct Shapes {
    const SplitModel& m;
    // Keeps the first missing name: check_conv looks up weight and bias before testing either, so
    // when both are absent the message names the weight.
    std::string missing;

    const ModelTensor* need(const std::string& name) {
        const ModelTensor* t = model_tensor(m, name);
        if (t == nullptr && missing.empty()) missing = "model is missing " + name;
        return t;
    }
    std::string wrong(const std::string& name) { return "model tensor " + name + " has the wrong shape"; }
};

// Checks one convolution; gives its output width or an error.
Result<std::uint64_t> check_conv(Shapes& s, const std::string& name, std::uint64_t cin, std::uint64_t kh,
                                 std::uint64_t kw) {
    const ModelTensor* w = s.need(name + ".weight");
    const ModelTensor* b = s.need(name + ".bias");
    if (!w || !b) return fail(s.missing);
    const auto& sh = w->shape;
    // A kh of 0 marks a pointwise convolution, whose weight may be [cout, cin] or have trailing
    // dimensions that are all 1.
    const bool pointwise = kh == 0;
    // The size test comes first so that sh[0] and sh[1] are not read from a shorter shape. A zero
    // output width is refused here, which keeps widths passed on to later layers above zero.
    bool ok = sh.size() >= 2 && sh[0] > 0 && sh[1] == cin;
    if (ok && !pointwise) ok = sh.size() == 4 && sh[2] == kh && sh[3] == kw;
    if (ok && pointwise)
        for (std::size_t d = 2; d < sh.size(); ++d) ok = ok && sh[d] == 1;
    if (!ok) return fail(s.wrong(name + ".weight"));
    // Compares the number of values, not the shape, so a bias stored as [8] or as [8, 1] fits
    // eight outputs.
    if (b->values.size() != sh[0]) return fail(s.wrong(name + ".bias"));
    return sh[0];
}

Status check_norm(Shapes& s, const std::string& name, std::uint64_t c) {
    const ModelTensor* w = s.need(name + ".weight");
    const ModelTensor* b = s.need(name + ".bias");
    if (!w || !b) return fail(s.missing);
    if (w->values.size() != c) return fail(s.wrong(name + ".weight"));
    if (b->values.size() != c) return fail(s.wrong(name + ".bias"));
    // Groups of at least four channels that divide the width.
    const std::uint64_t g = std::min<std::uint64_t>(c / 4, 8);
    // A width below 4 gives g = 0, so g is tested before the modulo divides by it. For example, 16
    // gives 4 groups and 40 is capped at 8, while 9 gives 2 groups, which do not divide it, and is
    // refused.
    if (c < 4 || g == 0 || c % g != 0) return fail("model config does not match this build");
    return {};
}

// The inner width is whatever c1 puts out, and n1 is checked against that. c2 has to return to c,
// which is why check_network can go on using the same width after a block.
Status check_block(Shapes& s, const std::string& name, std::uint64_t c) {
    auto c1 = check_conv(s, name + ".c1", c, 3, 3);
    if (!c1) return fail(c1.error());
    if (auto n = check_norm(s, name + ".n1", *c1); !n) return n;
    auto c2 = check_conv(s, name + ".c2", *c1, 3, 3);
    if (!c2) return fail(c2.error());
    if (*c2 != c) return fail(s.wrong(name + ".c2.weight"));
    return check_norm(s, name + ".n2", c);
}

// Everything the network reads, with the sizes of every level.
Status check_network(const SplitModel& m) {
    Shapes s{m, {}};
    const std::size_t L = m.ch.size();
    if (L == 0) return fail("model config does not match this build");
    // 1024 is the bins value parse_split_model insists on. Both sizes shrink by the strides level
    // by level and must divide evenly: {2, 2} leaves 512 by 128.
    std::uint64_t h = 1024, w = 256;
    std::vector<std::uint64_t> skip_c;
    auto c = check_conv(s, "inp", 2, 3, 3);
    if (!c) return fail(c.error());
    for (std::size_t i = 0; i < L; ++i) {
        if (auto b = check_block(s, "enc." + std::to_string(i), *c); !b) return b;
        // The last level has no stride, as down holds one pair fewer than ch. parse_split_model
        // has checked that before this call, so down[i] stays in range.
        if (i + 1 < L) {
            // The zero tests must stay ahead of the modulos, which would otherwise divide by zero.
            const auto [f, t] = m.down[i];
            if (f == 0 || t == 0 || h % f != 0 || w % t != 0) return fail("model config does not match this build");
            // Saved before the down convolution replaces c, because the decoder joins at this
            // level's own width.
            skip_c.push_back(*c);
            c = check_conv(s, "down." + std::to_string(i), *c, f, t);
            if (!c) return fail(c.error());
            h /= f;
            w /= t;
        }
    }
    for (std::size_t j = 0; j < m.mid_dil.size(); ++j)
        if (auto b = check_block(s, "mid." + std::to_string(j), *c); !b) return b;
    // Counts down from L - 2 to 0 without an unsigned k passing below zero in the body: two levels
    // give one round with k = 0, one level gives none.
    for (std::size_t k = L - 1; k-- > 0;) {
        const std::string i = std::to_string(k);
        c = check_conv(s, "up." + i, *c, 0, 0);
        if (!c) return fail(c.error());
        // The input is the up result joined with the saved encoder width of that level. With
        // widths {8, 16}, up.0 gives 8, skip_c[0] is 8, and fuse.0 must take 16.
        c = check_conv(s, "fuse." + i, *c + skip_c[k], 0, 0);
        if (!c) return fail(c.error());
        if (auto b = check_block(s, "dec." + i, *c); !b) return b;
    }
    auto out = check_conv(s, "out", *c, 0, 0);
    if (!out) return fail(out.error());
    if (*out != 4) return fail(s.wrong("out.weight"));
    return {};
}

}  // namespace

float half_to_float(std::uint16_t h) noexcept {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exp = (h >> 10) & 0x1Fu;
    std::uint32_t mant = h & 0x3FFu;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            // A subnormal has no implied leading one, so the mantissa moves left until bit 10 is
            // set, and e ends as the number of shifts less one. 0x200 needs one shift, so e = 0
            // and the exponent field is 112, which is 2^-15. The loop ends because mant is not
            // zero.
            int e = -1;
            do {
                ++e;
                mant <<= 1;
            } while ((mant & 0x400u) == 0);
            bits = sign | static_cast<std::uint32_t>(127 - 15 - e) << 23 | (mant & 0x3FFu) << 13;
        }
    } else if (exp == 0x1F) {
        // A zero mantissa gives infinity; any other stays a NaN, its payload moved up 13 bits.
        bits = sign | 0x7F800000u | mant << 13;
    } else {
        // Changes the exponent bias from 15 to 127: 1.0 is 0x3C00 with exponent 15, which becomes
        // 127. The 13 is the difference between 23 and 10 mantissa bits.
        bits = sign | (exp + 127 - 15) << 23 | mant << 13;
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t float_to_half(float f) noexcept {
    const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
    const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
    const std::uint32_t absx = x & 0x7FFFFFFFu;
    // The 0x200 bit keeps a NaN a NaN; with an empty mantissa it would turn into infinity.
    if (absx >= 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7C00u | (absx > 0x7F800000u ? 0x200u : 0));
    // 0x477FF000 is 65520, halfway between the largest half, 65504, and 65536. The tie goes to
    // even, which here means infinity.
    if (absx >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // overflows to infinity
    if (absx < 0x38800000u) {  // subnormal or zero in half
        const float scaled = std::bit_cast<float>(absx) * 16777216.0f;  // 2^24: units of the smallest subnormal
        // Rounding may reach 1024, or 0x400, which is already the encoding of the smallest normal
        // half, so no special case is needed. nearbyint follows the current rounding mode, to
        // nearest even by default.
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(scaled)));
    }
    const std::uint32_t mant = absx & 0x7FFFFFu;
    std::uint32_t h = ((absx >> 23) - 127 + 15) << 10 | mant >> 13;
    const std::uint32_t rest = mant & 0x1FFFu;
    // More than half of the dropped 13 bits rounds up, exactly half only when h is odd. A carry
    // out of the mantissa runs into the exponent, which is the right next value; the overflow test
    // above keeps it from reaching infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
    return static_cast<std::uint16_t>(sign | h);
}

Result<SplitModel> parse_split_model(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "GQSPLIT1", 8) != 0) return fail("not a Gurnick splitter model");
    const std::uint32_t n = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<std::uint32_t>(bytes[11]) << 24;
    // Subtracts from the size, known to be at least 12, because 12 + n in 32 bits could wrap.
    if (bytes.size() - 12 < n) return fail("truncated model header");
    const std::string_view header(reinterpret_cast<const char*>(bytes.data() + 12), n);
    auto root = json::parse(header);
    if (!root) return fail(root.error());
    const std::span<const std::uint8_t> data = bytes.subspan(12 + static_cast<std::size_t>(n));

    SplitModel m;
    const json::Value* tensors = object_member(*root, "tensors");
    if (tensors == nullptr || !tensors->is_array()) return fail("model header has no tensors");
    for (const json::Value& e : *tensors) {
        ModelTensor t;
        std::string name;
        if (const json::Value* v = object_member(e, "name"); v && v->is_string()) name = v->get<std::string>();
        if (const json::Value* v = object_member(e, "shape"); v && v->is_array())
            for (const json::Value& d : *v)
                if (auto u = json::as_u64(d)) t.shape.push_back(*u);
        std::uint64_t offset = 0;
        if (const json::Value* v = object_member(e, "offset"))
            if (auto u = json::as_u64(*v)) offset = *u;
        std::uint64_t count = 1;
        bool ok = true;
        // An empty shape leaves count at 1, a single value.
        for (std::uint64_t d : t.shape) ok = ok && mul_ok(count, d, count);
        if (ok && count == 0) count = 1;
        std::uint64_t begin = 0, span = 0, end = 0;
        // Offsets count values, not bytes, from the end of the header: offset 10 with 64 values
        // covers bytes 20 to 148. The last test keeps begin + span from wrapping.
        ok = ok && mul_ok(offset, 2, begin) && mul_ok(count, 2, span) && begin <= ~std::uint64_t{0} - span;
        end = begin + span;
        // Must come before the resize, so that a huge shape is refused instead of allocated.
        if (!ok || end > data.size()) return fail("truncated model data");
        t.values.resize(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < t.values.size(); ++i) {
            const std::size_t at = static_cast<std::size_t>(begin) + 2 * i;
            t.values[i] = half_to_float(static_cast<std::uint16_t>(data[at] | data[at + 1] << 8));
        }
        // When a name occurs twice, the later entry replaces the earlier one.
        m.tensors.insert_or_assign(std::move(name), std::move(t));
    }

    static const json::Value empty = json::Value::object();
    const json::Value* cfg_p = object_member(*root, "config");
    const json::Value& cfg = cfg_p != nullptr && cfg_p->is_object() ? *cfg_p : empty;
    const json::Value* ch = json::member(cfg, "ch");
    if (ch == nullptr || !ch->is_array()) return fail("model config has no channels");
    const json::Value* down = json::member(cfg, "down");
    if (down == nullptr || !down->is_array()) return fail("model config has no strides");
    for (const json::Value& c : *ch)
        if (auto u = json::as_u64(c)) m.ch.push_back(*u);
    for (const json::Value& d : *down) {
        std::pair<std::uint64_t, std::uint64_t> p{1, 1};
        if (d.is_array()) {
            if (d.size() > 0)
                if (auto u = json::as_u64(d[0])) p.first = *u;
            if (d.size() > 1)
                if (auto u = json::as_u64(d[1])) p.second = *u;
        }
        // Pushed for any entry, with 1 for a part that is absent or not a whole number, so down
        // keeps the length of its array.
        m.down.push_back(p);
    }
    if (const json::Value* md = json::member(cfg, "mid_dil"); md && md->is_array())
        for (const json::Value& d : *md)
            if (auto u = json::as_u64(d)) m.mid_dil.push_back(*u);
    const json::Value* bins = json::member(cfg, "bins");
    const json::Value* classes = json::member(cfg, "classes");
    const auto bins_v = bins ? json::as_u64(*bins) : std::nullopt;
    const auto classes_v = classes ? json::as_u64(*classes) : std::nullopt;
    // An absent value compares unequal to the number and fails too. Adding 1 to the size of down,
    // not taking 1 from that of ch, avoids a wrap when ch is empty.
    if (bins_v != 1024u || classes_v != 4u || m.down.size() + 1 != m.ch.size())
        return fail("model config does not match this build");
    for (const char* required : {"inp.weight", "out.weight"})
        if (!m.tensors.contains(std::string_view(required))) return fail(std::string("model is missing ") + required);
    if (auto checked = check_network(m); !checked) return fail(checked.error());
    m.classes = 4;
    return m;
}

// The pointer leads into the model's map, so it is good for as long as the model lives and that
// entry stays.
const ModelTensor* model_tensor(const SplitModel& m, std::string_view name) {
    auto it = m.tensors.find(name);
    return it == m.tensors.end() ? nullptr : &it->second;
}

std::vector<std::uint8_t> write_test_model(const TestModelConfig& c, std::uint32_t seed) {
    json::Record tensors = json::Record::array();
    std::vector<std::uint16_t> values;
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        // The upper 24 bits divided by 2^24 fit a float exactly and give [0, 1), which is then
        // stretched to run from -scale up to scale. The values depend on the order of the calls,
        // so moving a layer changes the file for a given seed.
        state = state * 1664525u + 1013904223u;
        return (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 2.0f * c.scale;
    };
    auto add = [&](const std::string& name, std::vector<std::uint64_t> shape, float fill, bool random) {
        std::uint64_t count = 1;
        for (auto d : shape) count *= d;
        json::Record t = json::Record::object();
        t["name"] = name;
        t["shape"] = shape;
        // Taken before the values are appended, and counted in values as parse_split_model
        // expects.
        t["offset"] = values.size();
        tensors.push_back(std::move(t));
        for (std::uint64_t i = 0; i < count; ++i) values.push_back(float_to_half(random ? next() : fill));
    };
    auto conv = [&](const std::string& name, std::uint64_t cout, std::uint64_t cin, std::uint64_t kh, std::uint64_t kw) {
        add(name + ".weight", kh ? std::vector<std::uint64_t>{cout, cin, kh, kw} : std::vector<std::uint64_t>{cout, cin}, 0,
            true);
        add(name + ".bias", {cout}, 0, true);
    };
    auto block = [&](const std::string& name, std::uint64_t ch) {
        conv(name + ".c1", ch, ch, 3, 3);
        add(name + ".n1.weight", {ch}, 1.0f, false);
        add(name + ".n1.bias", {ch}, 0.0f, false);
        conv(name + ".c2", ch, ch, 3, 3);
        add(name + ".n2.weight", {ch}, 1.0f, false);
        add(name + ".n2.bias", {ch}, 0.0f, false);
    };
    // The config must hold at least one width and a stride pair for each step between levels;
    // neither is checked here before indexing.
    const std::size_t L = c.ch.size();
    conv("inp", c.ch[0], 2, 3, 3);
    for (std::size_t i = 0; i < L; ++i) {
        block("enc." + std::to_string(i), c.ch[i]);
        if (i + 1 < L) conv("down." + std::to_string(i), c.ch[i + 1], c.ch[i], c.down[i].first, c.down[i].second);
    }
    for (std::size_t j = 0; j < c.mid_dil.size(); ++j) block("mid." + std::to_string(j), c.ch[L - 1]);
    std::uint64_t width = c.ch[L - 1];
    for (std::size_t k = L - 1; k-- > 0;) {
        conv("up." + std::to_string(k), c.ch[k], width, 0, 0);
        conv("fuse." + std::to_string(k), c.ch[k], 2 * c.ch[k], 0, 0);
        block("dec." + std::to_string(k), c.ch[k]);
        width = c.ch[k];
    }
    add("out.weight", {4, width}, 0, true);
    json::Record bias = json::Record::object();
    bias["name"] = "out.bias";
    bias["shape"] = std::vector<std::uint64_t>{4};
    bias["offset"] = values.size();
    tensors.push_back(std::move(bias));
    // With biased_class at -1 no k matches and all four biases are drawn. A chosen class gets
    // class_bias and uses up no draw.
    for (int k = 0; k < 4; ++k) values.push_back(float_to_half(k == c.biased_class ? c.class_bias : next()));

    json::Record cfg = json::Record::object();
    cfg["ch"] = c.ch;
    json::Record down = json::Record::array();
    for (auto [f, t] : c.down) down.push_back(json::Record::array({f, t}));
    cfg["down"] = std::move(down);
    cfg["mid_dil"] = c.mid_dil;
    cfg["bins"] = 1024;
    cfg["classes"] = 4;
    json::Record root = json::Record::object();
    root["config"] = std::move(cfg);
    root["tensors"] = std::move(tensors);
    const std::string header = json::write(root);
    std::vector<std::uint8_t> out(12 + header.size() + 2 * values.size());
    std::memcpy(out.data(), "GQSPLIT1", 8);
    const auto n = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::memcpy(out.data() + 12, header.data(), header.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[12 + header.size() + 2 * i] = static_cast<std::uint8_t>(values[i]);
        out[12 + header.size() + 2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
    }
    return out;
}

// Widths 8 and 16 give 2 and 4 norm groups, and a stride of 2 divides 1024 and 256, so the file
// passes check_network. The fixed seed makes it the same on every call.
std::vector<std::uint8_t> stand_in_model() {
    TestModelConfig c;
    c.ch = {8, 16};
    c.down = {{2, 2}};
    c.mid_dil = {1, 2};
    c.scale = 0.15f;
    return write_test_model(c, 2026);
}

}  // namespace quelvor::fenlowe
