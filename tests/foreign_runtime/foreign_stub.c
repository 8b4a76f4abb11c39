/* Another program's C++ runtime DLL as far as the loader can tell: a DLL under one of the common
 * MinGW runtime names that exports none of the runtime's functions. */
#include <windows.h>

__declspec(dllexport) int ForeignRuntimeStub(void) { return 1; }
