/* Shared bits of the probe's fake modules: a call log beside the module and list helpers. */
#ifndef PROBE_COMMON_H
#define PROBE_COMMON_H
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Appends one line to calls.log in the folder of this module. */
__attribute__((unused)) static void ProbeLog(const char *format, ...) {
    HMODULE self = NULL;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCWSTR)(void *)&ProbeLog, &self);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(self, path, MAX_PATH);
    wchar_t *slash = wcsrchr(path, L'\\');
    if (slash) wcscpy(slash + 1, L"calls.log");
    FILE *f = _wfopen(path, L"ab");
    if (!f) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

__attribute__((unused)) static void Copy(wchar_t *dst, size_t cap, const wchar_t *src) {
    wcsncpy(dst, src, cap - 1);
    dst[cap - 1] = 0;
}
#define COPY(field, text) Copy(field, sizeof(field) / sizeof(wchar_t), text)

/* Frees a list whose next pointer sits at the given offset. */
__attribute__((unused)) static void FreeList(void *head, size_t nextOffset) {
    while (head) {
        void *next = *(void **)((char *)head + nextOffset);
        free(head);
        head = next;
    }
}
#endif
