#include "class_ids.h"

namespace quelvor::vst3 {

ClassIdParts class_id_parts(const char* clap_id) {
    // Two FNV-1a passes with different bases over "clap:" and the id give 128
    // stable bits; the version and variant bits make it look like any other
    // class id.
    std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    auto mix = [&](const char* text) {
        for (const char* p = text; p != nullptr && *p != 0; ++p) {
            auto c = static_cast<unsigned char>(*p);
            a = (a ^ c) * 0x100000001b3ull;
            b = (b ^ (c + 0x5bu)) * 0x100000001b3ull;
        }
    };
    mix("clap:");
    mix(clap_id);
    a = (a & ~0x000000000000F000ull) | 0x0000000000005000ull;  // version 5 in the printed byte 6
    b = (b & ~0xC000000000000000ull) | 0x8000000000000000ull;  // RFC 4122 variant in byte 8
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
            static_cast<std::uint32_t>(b >> 32), static_cast<std::uint32_t>(b)};
}

void class_id_for(const char* clap_id, Steinberg::TUID out) {
    ClassIdParts p = class_id_parts(clap_id);
    // The SDK's own layout for this system, as INLINE_UID gives it.
    Steinberg::FUID(p.l1, p.l2, p.l3, p.l4).toTUID(out);
}

std::string class_id_text(const Steinberg::TUID id) {
    Steinberg::FUID::String text{};
    Steinberg::FUID::fromTUID(id).toString(text);
    return text;
}

}  // namespace quelvor::vst3
