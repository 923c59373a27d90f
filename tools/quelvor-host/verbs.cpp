// The host's small argument reader and its two ways of ending a verb.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "text/number_text.h"
#include "verbs.h"

namespace qhost {

// Finds the i-th word that is neither an option nor an option's value. In "--rate 44100 a.clap"
// the number is skipped with its option, so index 0 is a.clap. The names listed below take no
// value; any other option swallows the next word unless that begins with "--" or the option
// contains an equals sign.
bool Args::positional(std::size_t i, std::string& out) const {
    std::size_t seen = 0;
    for (std::size_t k = 0; k < a_.size(); ++k) {
        if (a_[k].rfind("--", 0) == 0) {
            // options that take a value skip it
            if (k + 1 < a_.size() && a_[k + 1].rfind("--", 0) != 0 && a_[k].find('=') == std::string::npos &&
                a_[k] != "--activate" && a_[k] != "--no-create" && a_[k] != "--midi-notes" && a_[k] != "--rt-check" &&
                a_[k] != "--threaded" && a_[k] != "--realtime" && a_[k] != "--offline" && a_[k] != "--stopped" && a_[k] != "--vary-blocks")
                ++k;
            continue;
        }
        if (seen++ == i) {
            out = a_[k];
            return true;
        }
    }
    return false;
}

bool Args::flag(const std::string& name) const { return std::find(a_.begin(), a_.end(), name) != a_.end(); }

// The first occurrence wins. The loop stops one word early, so an option at the very end, with
// nothing after it, counts as not given.
std::string Args::value(const std::string& name, const std::string& def) const {
    for (std::size_t k = 0; k + 1 < a_.size(); ++k)
        if (a_[k] == name) return a_[k + 1];
    return def;
}

std::vector<std::string> Args::values(const std::string& name) const {
    std::vector<std::string> out;
    // Stepping onto the value also keeps it from being read as another option name.
    for (std::size_t k = 0; k + 1 < a_.size(); ++k)
        if (a_[k] == name) out.push_back(a_[++k]);
    return out;
}

// An absent option, an empty value and text that is not a number all give def.
double Args::number(const std::string& name, double def) const {
    std::string v = value(name, "");
    if (v.empty()) return def;
    return quelvor::read_double(v).value_or(def);
}

std::string Args::unknown(const std::vector<std::string>& flags, const std::vector<std::string>& values_) const {
    for (std::size_t k = 0; k < a_.size(); ++k) {
        if (a_[k].rfind("--", 0) != 0) continue;
        if (std::find(flags.begin(), flags.end(), a_[k]) != flags.end()) continue;
        // The word after a value option is passed over unchecked, so a value may itself begin with
        // "--".
        if (std::find(values_.begin(), values_.end(), a_[k]) != values_.end()) {
            ++k;
            continue;
        }
        return a_[k];
    }
    return {};
}

namespace {

const char* g_program = "quelvor-host";

}  // namespace

const char* program_name() { return g_program; }
// Keeps the pointer, not a copy, so the string must outlive later messages.
void set_program_name(const char* name) { g_program = name; }

int usage(const char* text) {
    std::fprintf(stderr, "usage: %s %s\n", g_program, text);
    return 2;
}

int fail_out(const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", g_program, error.c_str());
    return 1;
}

}  // namespace qhost
