#include "test_support/under_wine.h"

#include <windows.h>

namespace quelvor::platform::testing {

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace quelvor::platform::testing
