// Holds a file open without sharing, as an antivirus or a backup program does, until its time is
// up: "locker PATH MILLISECONDS". Prints "locked" once the file is held, or "failed" and exits 1.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        fputs("usage: locker PATH MILLISECONDS\n", stderr);
        return 2;
    }
    HANDLE h = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("failed %lu\n", GetLastError());
        fflush(stdout);
        return 1;
    }
    printf("locked\n");
    fflush(stdout);
    Sleep((DWORD)_wtoi(argv[2]));
    CloseHandle(h);
    return 0;
}
