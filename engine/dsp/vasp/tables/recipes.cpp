/*
 * Loads the recipe rows from the table data once and maps a row's kind text to the function that
 * renders it. Rows carry only text and numbers; find_recipe_kind supplies the code, so a kind must
 * be spelled the same in the data and in the kinds array.
 */
#include "dsp/vasp/tables/recipes.h"

#include <vector>

#include "dsp/vasp/tables/table_data.h"

namespace quelvor {

namespace {

// A row that fails to read keeps an empty kind and so builds sine frames.
std::vector<TableRecipe> load_recipes() {
    std::vector<TableRecipe> rows(recipe_count);
    std::vector<json::Value> data = table_data_rows("recipes");
    for (std::size_t i = 0; i < recipe_count && i < data.size(); ++i) {
        const json::Value& r = data[i];
        TableRecipe& out = rows[i];
        out.name = table_data_text(r, "name");
        out.category = table_data_text(r, "category");
        out.about = table_data_text(r, "about");
        out.kind = table_data_text(r, "kind");
        out.frames = table_data_count(r, "frames", 1);
        const json::Value* p = r.is_object() ? json::member(r, "p") : nullptr;
        // Array position j fills field pj. Missing or non-numeric entries leave 0, which renderers
        // must therefore accept; kind_morph, for one, reads a zero p3 as 1.
        float* dst[6] = {&out.p0, &out.p1, &out.p2, &out.p3, &out.p4, &out.p5};
        if (p != nullptr && p->is_array())
            for (std::size_t j = 0; j < 6 && j < p->size(); ++j)
                if (auto x = json::as_f64((*p)[j])) *dst[j] = static_cast<float>(*x);
    }
    return rows;
}

struct KindName {
    std::string_view name;
    RecipeKind kind;
};

const KindName kinds[] = {
    {"additive", kind_additive}, {"morph", kind_morph}, {"comb", kind_comb},   {"band", kind_band},
    {"walk", kind_walk},         {"vocal", kind_vocal}, {"metal", kind_metal}, {"organ", kind_organ},
    {"growl", kind_growl},       {"pd", kind_pd},       {"fm", kind_fm},       {"sync", kind_sync},
    {"fold", kind_fold},         {"crush", kind_crush}, {"chip", kind_chip},
};

}  // namespace

std::span<const TableRecipe> recipe_table() {
    static const std::vector<TableRecipe> rows = load_recipes();
    return rows;
}

RecipeKind find_recipe_kind(std::string_view kind) noexcept {
    for (const KindName& k : kinds)
        if (k.name == kind) return k.kind;
    // An empty kind from an unread row also ends here, so callers must test the result before
    // calling it.
    return nullptr;
}

}  // namespace quelvor
