/* A stand-in for the repair component: writes the command line it was given beside itself (UTF-16,
 * for the tests to read), and the folder it was started in, and ends, so a test sees exactly what
 * a report window started and where. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR args, int show) {
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    while (n > 0 && path[n - 1] != L'\\') --n;
    lstrcpyW(path + n, L"repair-command.tmp");
    wchar_t folder[MAX_PATH] = {0}, folderFile[MAX_PATH + 32];
    GetCurrentDirectoryW(MAX_PATH, folder);
    lstrcpyW(folderFile, path);
    lstrcpyW(folderFile + n, L"repair-folder.txt");
    HANDLE f = CreateFileW(folderFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD folderWritten = 0;
    WriteFile(f, folder, (DWORD)(lstrlenW(folder) * sizeof(wchar_t)), &folderWritten, NULL);
    CloseHandle(f);
    const wchar_t *line = GetCommandLineW();
    f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(f, line, (DWORD)(lstrlenW(line) * sizeof(wchar_t)), &written, NULL);
    CloseHandle(f);
    /* The finished file appears under its final name in one step: the test never reads half of it. */
    wchar_t done[MAX_PATH + 32];
    lstrcpyW(done, path);
    lstrcpyW(done + n, L"repair-command.txt");
    return MoveFileExW(path, done, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
