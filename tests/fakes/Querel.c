/* A stand-in for the host's help library. */
#include <stdio.h>
#include <wchar.h>

__declspec(dllexport) int __cdecl QRLGetHelpUrl(const wchar_t *topic, wchar_t *url, int size) {
    if (wcscmp(topic, L"0") == 0) return 0;
    swprintf(url, (size_t)size, L"http://help.invalid/topic/%ls", topic);
    return 1;
}
