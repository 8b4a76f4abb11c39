// The local update server driver, shared with the update tests.
#include "../../update/LocalUpdateServer.cpp"
