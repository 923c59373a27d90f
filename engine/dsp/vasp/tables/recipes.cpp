#include "dsp/vasp/tables/recipes.h"

#include <vector>

#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

std::string text_member(const json::Value& row, const char* key) {
    const json::Value* v = json::member(row, key);
    auto s = v ? json::as_string(*v) : std::nullopt;
    return s ? std::string(*s) : std::string();
}

// A row that fails to read keeps an empty kind and so builds sine frames.
std::vector<TableRecipe> load_recipes() {
    std::vector<TableRecipe> rows(recipe_count);
    auto text = embedded_file("vasp/wavetables.json");
    if (!text) return rows;
    auto doc = json::parse(*text);
    if (!doc) return rows;
    const json::Value* list = json::member(*doc, "recipes");
    if (list == nullptr || !list->is_array()) return rows;
    for (std::size_t i = 0; i < recipe_count && i < list->size(); ++i) {
        const json::Value& r = (*list)[i];
        if (!r.is_object()) continue;
        TableRecipe& out = rows[i];
        out.name = text_member(r, "name");
        out.category = text_member(r, "category");
        out.about = text_member(r, "about");
        out.kind = text_member(r, "kind");
        const json::Value* f = json::member(r, "frames");
        if (auto n = f ? json::as_u64(*f) : std::nullopt) out.frames = *n;
        const json::Value* p = json::member(r, "p");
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
    return nullptr;
}

}  // namespace quelvor
