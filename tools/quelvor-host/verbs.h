#pragma once
// The verbs of quelvor-host and their small argument reader.
#include <string>
#include <vector>

namespace qhost {

class Args {
public:
    explicit Args(std::vector<std::string> a) : a_(std::move(a)) {}
    bool positional(std::size_t i, std::string& out) const;
    bool flag(const std::string& name) const;
    std::string value(const std::string& name, const std::string& def) const;
    std::vector<std::string> values(const std::string& name) const;
    double number(const std::string& name, double def) const;
    // The first option that is not one of `known`, or empty.
    std::string unknown(const std::vector<std::string>& known_flags, const std::vector<std::string>& known_values) const;

private:
    std::vector<std::string> a_;
};

// The name the lines below and the plug-in's log lines begin with:
// "quelvor-host" unless a program of its own (quelvor-gui-host) sets its name.
const char* program_name();
void set_program_name(const char* name);
// "usage: PROGRAM TEXT" on standard error; 2.
int usage(const char* text);
// "PROGRAM: ERROR" on standard error; 1.
int fail_out(const std::string& error);

int run_probe(const Args& args);
int run_render(const Args& args);
int run_save_state(const Args& args);
int run_load_state(const Args& args);

}  // namespace qhost
