/*
 * Maps one running table index onto two separate row arrays, generators first and recipes after
 * them.
 */
#include "dsp/vasp/tables/table_info.h"

#include <algorithm>

#include "dsp/vasp/tables/generators.h"
#include "dsp/vasp/tables/recipes.h"

namespace quelvor {

BuiltinTableInfo builtin_table_info(std::size_t index) {
    // Too large an index lands on the last recipe, so 500 becomes 159 and reads recipe row 107.
    std::size_t i = std::min(index, builtin_table_count - 1);
    if (i < table_generator_count) {
        const TableGenerator& g = table_generators()[i];
        return {g.name, g.category, g.about, g.frames};
    }
    const TableRecipe& r = recipe_table()[i - recipe_first_index];
    return {r.name, r.category, r.about, static_cast<std::size_t>(r.frames)};
}

}  // namespace quelvor
