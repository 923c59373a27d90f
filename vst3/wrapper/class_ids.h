#pragma once
// VST3 class ids of the module's CLAP plug-ins.
//
// Hosts store a class id in their projects as the SDK prints it
// (FUID::toString), and that printed id is what must stay the same on every
// system. The 16 bytes of a TUID follow the system's own order: on Windows
// COM's (the first 32-bit part and the two 16-bit parts little-endian), on
// Linux the printed order. So an id is made from its four printed 32-bit
// parts, the way the SDK's INLINE_UID lays them out, never as raw bytes.
#include <cstdint>
#include <string>

#include "pluginterfaces/base/funknown.h"

namespace quelvor::vst3 {

// The four 32-bit parts of an id, in the order they are printed.
struct ClassIdParts {
    std::uint32_t l1, l2, l3, l4;
};

// A stable class id for a CLAP plug-in id: the same printed id on every
// system, and the one Linux hosts have stored since the first release.
ClassIdParts class_id_parts(const char* clap_id);

// The same id as a TUID in this system's byte order.
void class_id_for(const char* clap_id, Steinberg::TUID out);

// An id as the SDK prints it on this system: 32 upper-case hex digits.
std::string class_id_text(const Steinberg::TUID id);

}  // namespace quelvor::vst3
