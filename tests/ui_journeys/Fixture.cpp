// The window tests' shared fixture (templates, recorded message boxes, pump).
#include "../ui/UiFixture.cpp"
