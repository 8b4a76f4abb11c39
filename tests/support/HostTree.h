/* The C test hosts' plug-in folder copies: each host runs on a copy of the built folder of its own,
   so a run never meets another run's reports, logs or results. Header-only, for C hosts that link
   nothing of ours. */
#pragma once
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

/* Copies a folder tree; the built folder's reports, logs and results are not part of an install. */
static int CopyTree(const wchar_t *from, const wchar_t *to, int top) {
    CreateDirectoryW(to, NULL);
    wchar_t pattern[MAX_PATH];
    swprintf(pattern, MAX_PATH, L"%ls*", from);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern, &fd);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int ok = 1;
    do {
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
        if (top && (!_wcsicmp(fd.cFileName, L"log") || !_wcsicmp(fd.cFileName, L"rmresult") ||
                    !_wcsicmp(fd.cFileName, L"orvresult") || !_wcsicmp(fd.cFileName, L"temp")))
            continue;
        if (!_wcsicmp(fd.cFileName, L"Reports")) continue;
        wchar_t src[MAX_PATH], dst[MAX_PATH];
        swprintf(src, MAX_PATH, L"%ls%ls", from, fd.cFileName);
        swprintf(dst, MAX_PATH, L"%ls%ls", to, fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            wcscat(src, L"\\");
            wcscat(dst, L"\\");
            ok &= CopyTree(src, dst, 0);
        } else {
            ok &= CopyFileW(src, dst, FALSE) ? 1 : 0;
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return ok;
}

static void DeleteTree(const wchar_t *dir) {
    wchar_t pattern[MAX_PATH];
    swprintf(pattern, MAX_PATH, L"%ls*", dir);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern, &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
            wchar_t path[MAX_PATH];
            swprintf(path, MAX_PATH, L"%ls%ls", dir, fd.cFileName);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                wcscat(path, L"\\");
                DeleteTree(path);
            } else {
                SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path);
            }
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    RemoveDirectoryW(dir);
}
