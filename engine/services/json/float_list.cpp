/*
 * Builds the array in input order with one entry per float, so positions still match where a value
 * becomes null.
 */
#include "services/json/float_list.h"

#include <cmath>

namespace quelvor {

json::Value floats_to_json(std::span<const float> values) {
    json::Value out = json::Value::array();
    for (float f : values) {
        if (std::isfinite(f)) out.push_back(static_cast<double>(f));
        else out.push_back(nullptr);
    }
    return out;
}

}  // namespace quelvor
