// quelvor-wav-diff A.wav B.wav [--max-db DB]: the peak of the sample-wise
// difference of two renders in dBFS (full scale 1.0). Exits 0 when the peak is
// at or below DB (default -100), 1 when above, 2 when the files cannot be
// compared (unreadable, other channel count or rate). Samples past the end of
// the shorter file count against silence.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/program_arguments.h"
#include "text/number_text.h"
#include "wav.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: quelvor-wav-diff A.wav B.wav [--max-db DB]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = quelvor::platform::program_arguments(argc, argv);
    if (args.size() != 2 && args.size() != 4) return usage();
    double max_db = -100.0;
    if (args.size() == 4) {
        if (args[2] != "--max-db") return usage();
        auto read = quelvor::read_double(args[3]);
        if (!read) return usage();
        max_db = *read;
    }
    qhost::Audio a, b;
    std::string error;
    if (!qhost::read_wav(args[0], a, error) || !qhost::read_wav(args[1], b, error)) {
        std::fprintf(stderr, "quelvor-wav-diff: %s\n", error.c_str());
        return 2;
    }
    if (a.channels.size() != b.channels.size() || a.rate != b.rate) {
        std::fprintf(stderr, "quelvor-wav-diff: %s channels at %s Hz against %s at %s Hz\n",
                     std::to_string(a.channels.size()).c_str(), quelvor::general_text(a.rate, 6).c_str(),
                     std::to_string(b.channels.size()).c_str(), quelvor::general_text(b.rate, 6).c_str());
        return 2;
    }
    double peak = 0.0;
    bool nan = false;  // a NaN on either side is never "the same"
    const std::size_t frames = std::max(a.frames(), b.frames());
    for (std::size_t c = 0; c < a.channels.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            double x = i < a.channels[c].size() ? a.channels[c][i] : 0.0;
            double y = i < b.channels[c].size() ? b.channels[c][i] : 0.0;
            double d = std::fabs(x - y);
            if (std::isnan(d)) nan = true;
            else if (d > peak) peak = d;
        }
    const double db = nan ? NAN : (peak == 0.0 ? -INFINITY : 20.0 * std::log10(peak));
    const bool within = db <= max_db;
    std::printf("%s %s/%s frames, peak difference %s dBFS%s\n", within ? "same" : "DIFFERENT",
                std::to_string(a.frames()).c_str(), std::to_string(b.frames()).c_str(),
                std::isinf(db) ? "-inf" : (std::isnan(db) ? "nan" : quelvor::fixed_text(db, 6).c_str()),
                a.frames() != b.frames() ? " (lengths differ)" : "");
    return within ? 0 : 1;
}
