/*
 * Lowercases the name before hashing, so spellings that differ only in letter case share a key.
 */
#include "dsp/gurnick/mic_key.h"

#include "services/hash/siphash.h"
#include "services/text/unicode_case.h"

namespace quelvor {

std::uint64_t lowercase_name_hash(std::string_view name) {
    SipHasher13 h;
    h.write_text(unicode_lowercase(name));
    return h.finish();
}

}  // namespace quelvor
