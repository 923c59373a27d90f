#include "tool.h"

namespace quelvor::tool {

int run_render(const std::vector<std::string>& args) { return render_builtin(args); }

}  // namespace quelvor::tool
