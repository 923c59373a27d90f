/*
 * Pairs each coded generator's render function with its name, category, description and frame
 * count, so that a caller can pick a table by index and render its frames. The functions come from
 * a fixed array and the texts from the "generators" rows of the table data, and the two are joined
 * by position alone. The join runs once, on the first call to table_generators, and the rows are
 * shared read-only from then on. Reordering one side without the other would put a renderer under
 * another table's name.
 */
#include "dsp/vasp/tables/generators.h"

#include <vector>

#include "dsp/vasp/tables/table_data.h"

namespace quelvor {

namespace generator_rows {
// These are declared here by hand, so each signature must match its definition exactly. A
// different parameter list would declare another overload and fail only at link time.
void basic_shapes(float, std::span<TableBin>);
void saw(float, std::span<TableBin>);
void square_pwm(float, std::span<TableBin>);
void sine_to_saw(float, std::span<TableBin>);
void saw_to_square(float, std::span<TableBin>);
void double_saw(float, std::span<TableBin>);
void acid_blend(float, std::span<TableBin>);
void harmonic_sweep(float, std::span<TableBin>);
void resonant_sweep(float, std::span<TableBin>);
void odd_build(float, std::span<TableBin>);
void even_build(float, std::span<TableBin>);
void octaves(float, std::span<TableBin>);
void fifths_stack(float, std::span<TableBin>);
void spectral_comb(float, std::span<TableBin>);
void harmonic_build(float, std::span<TableBin>);
void bright_tilt(float, std::span<TableBin>);
void vowels(float, std::span<TableBin>);
void formant_sweep(float, std::span<TableBin>);
void choir(float, std::span<TableBin>);
void throat(float, std::span<TableBin>);
void talk(float, std::span<TableBin>);
void whisper(float, std::span<TableBin>);
void drawbar_organ(float, std::span<TableBin>);
void pipe_organ(float, std::span<TableBin>);
void bell_partials(float, std::span<TableBin>);
void glass(float, std::span<TableBin>);
void tine(float, std::span<TableBin>);
void mallet(float, std::span<TableBin>);
void strings(float, std::span<TableBin>);
void brass(float, std::span<TableBin>);
void soft_pad(float, std::span<TableBin>);
void spectral_noise(float, std::span<TableBin>);
void metal_clusters(float, std::span<TableBin>);
// From here on the functions fill time samples instead of bins. The span's element type ties a
// function to one column of renders, so putting it in the wrong column does not compile.
void triangle_fold_wave(float, std::span<float>);
void saw_sync(float, std::span<float>);
void square_sync(float, std::span<float>);
void sine_sync(float, std::span<float>);
void rounded_analog(float, std::span<float>);
void fm_1_1(float, std::span<float>);
void fm_2_1(float, std::span<float>);
void fm_3_1(float, std::span<float>);
void fm_1_2(float, std::span<float>);
void fm_bell(float, std::span<float>);
void fm_feedback(float, std::span<float>);
void fm_keys(float, std::span<float>);
void fm_growl(float, std::span<float>);
void bit_crush(float, std::span<float>);
void stairs(float, std::span<float>);
void digital_grit(float, std::span<float>);
void shaper(float, std::span<float>);
void wavefolder(float, std::span<float>);
void rectified(float, std::span<float>);
}  // namespace generator_rows

namespace {

using namespace generator_rows;

// In each entry of renders one pointer is set and the other is null. The position is the table
// index: saw_sync is the eighth entry and so table 7. Leaving out entries at the end would still
// compile, as pairs of nulls, so the array and table_generator_count must change together.
struct Render {
    SpectrumRender spectrum;
    WaveRender wave;
};

// Built-in index order; the names, categories and frame counts come with the
// table data.
const Render renders[table_generator_count] = {
    {basic_shapes, nullptr},   {saw, nullptr},           {square_pwm, nullptr},     {nullptr, triangle_fold_wave},
    {sine_to_saw, nullptr},    {saw_to_square, nullptr}, {double_saw, nullptr},     {nullptr, saw_sync},
    {nullptr, square_sync},    {nullptr, sine_sync},     {nullptr, rounded_analog}, {acid_blend, nullptr},
    {harmonic_sweep, nullptr}, {resonant_sweep, nullptr}, {odd_build, nullptr},     {even_build, nullptr},
    {octaves, nullptr},        {fifths_stack, nullptr},  {spectral_comb, nullptr},  {harmonic_build, nullptr},
    {bright_tilt, nullptr},    {vowels, nullptr},        {formant_sweep, nullptr},  {choir, nullptr},
    {throat, nullptr},         {talk, nullptr},          {whisper, nullptr},        {nullptr, fm_1_1},
    {nullptr, fm_2_1},         {nullptr, fm_3_1},        {nullptr, fm_1_2},         {nullptr, fm_bell},
    {nullptr, fm_feedback},    {nullptr, fm_keys},       {nullptr, fm_growl},       {drawbar_organ, nullptr},
    {pipe_organ, nullptr},     {bell_partials, nullptr}, {glass, nullptr},          {tine, nullptr},
    {mallet, nullptr},         {strings, nullptr},       {brass, nullptr},          {soft_pad, nullptr},
    {nullptr, bit_crush},      {nullptr, stairs},        {nullptr, digital_grit},   {nullptr, shaper},
    {nullptr, wavefolder},     {nullptr, rectified},     {spectral_noise, nullptr}, {metal_clusters, nullptr},
};

std::vector<TableGenerator> load_generators() {
    std::vector<TableGenerator> rows(table_generator_count);
    for (std::size_t i = 0; i < table_generator_count; ++i) {
        rows[i].render_spectrum = renders[i].spectrum;
        rows[i].render_wave = renders[i].wave;
        // Derived from the pointer, so the flag cannot disagree with the renderer that is set.
        rows[i].time_domain = renders[i].wave != nullptr;
    }
    // The texts are compiled in; a broken file would be a build fault, so the
    // rows then keep their renderers with empty texts and one frame.
    std::vector<json::Value> data = table_data_rows("generators");
    // Both sizes bound the loop: surplus data rows are ignored, and rows beyond short data keep
    // the defaults they were constructed with.
    for (std::size_t i = 0; i < table_generator_count && i < data.size(); ++i) {
        rows[i].name = table_data_text(data[i], "name");
        rows[i].category = table_data_text(data[i], "category");
        rows[i].about = table_data_text(data[i], "about");
        rows[i].frames = static_cast<std::size_t>(table_data_count(data[i], "frames", 1));
    }
    return rows;
}

}  // namespace

std::span<const TableGenerator> table_generators() {
    // The language runs this initialiser once even when threads race for the first call; the
    // others wait. The vector is never changed afterwards, so the returned span can be read
    // without a lock.
    static const std::vector<TableGenerator> rows = load_generators();
    return rows;
}

}  // namespace quelvor
