// The window tests' shared fixture and the local update server driver, shared with their folders.
#include "../ui/UiFixture.cpp"
#include "../update/LocalUpdateServer.cpp"
