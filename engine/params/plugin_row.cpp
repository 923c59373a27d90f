/*
 * Returns the vendor address, which a build can define itself.
 */
#include "params/plugin_row.h"

#ifndef QUELVOR_VENDOR_URL
#define QUELVOR_VENDOR_URL "https://quelvor.com"
#endif

namespace quelvor {

std::string_view vendor_url() noexcept { return QUELVOR_VENDOR_URL; }

}  // namespace quelvor
