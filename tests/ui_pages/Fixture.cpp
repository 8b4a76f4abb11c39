// The window tests' shared fixture (templates, recorded message boxes, pump and clicks).
#include "../ui/UiFixture.cpp"
