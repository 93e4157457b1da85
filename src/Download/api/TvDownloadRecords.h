#pragma once

// Records that cross the boundary of the download library. The library and
// every caller include this one header and are built against one C++
// runtime, since texts cross as std::wstring.

#include <cstdint>
#include <string>

// Calendar time as the library's callers know it (no zone conversion).
struct SYSTEMTIME
{
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

enum DownloadStatus : int32_t {
    DS_NONE = 0,
    DS_CREATED = 1,
    DS_BAD_URL = 2,
    DS_NO_FOLDER = 3,
    DS_NO_NETWORK = 4,
    DS_NO_SIZE = 5,
    DS_INTERRUPTED = 6,
    DS_DOWNLOADING = 7,
    DS_FINISHED = 8,
    DS_MD5_CHECKING = 9,
    DS_MD5_MISMATCH = 10,
    DS_MD5_MATCH = 11,
};

struct DOWNLOAD_SOFTWARE_INFO
{
    int32_t taskId = 0;
    std::wstring url;
    std::wstring filePath;
    int64_t fileSize = 0;
    int32_t speed = 0;
    int32_t percent = 0;
    int32_t userValue = 0;
    int32_t status = DS_NONE;
};

using DownloadCallback = void (*)(const DOWNLOAD_SOFTWARE_INFO &);

struct DOWNLOAD_TASK_PARAM
{
    std::wstring url;
    std::wstring savePath;
    bool allowMultiPart = false;
    int32_t threadCount = 0;
    int32_t userValue = 0;
    std::wstring expectedMd5;
    DownloadCallback callback = nullptr;
};
