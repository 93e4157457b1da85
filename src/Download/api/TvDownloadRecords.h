#pragma once

// Records that cross the boundary of the download library. The library and
// every caller include this one header and are built against one C++
// runtime, since texts cross as std::wstring.
//
// Wire behaviour beyond the plain client, kept on purpose:
// - Redirects 301, 302, 303, 307 and 308 are all followed (at most ten in
//   a row, relative locations resolved; a POST answered by 303 goes on as a
//   GET). Servers and mirrors move files with any of them, and a download
//   that stops at a 301 fails for no reason the user can act on.
// - Through an HTTP proxy a plain-http request goes to the proxy in
//   absolute form ("GET http://host:port/path"), not through a CONNECT
//   tunnel: that is how HTTP/1.1 proxies serve plain http, and many of them
//   allow CONNECT only to port 443. SOCKS5 proxies tunnel as usual.
// - A proxy that refuses the connection or its credentials gives the
//   failure of the request (status 5 for a new task); the proxy's reason is
//   written to the trace log.
// - A reply header must be complete within 30 seconds and a body must not
//   stall (settings "HttpHeaderTimeout" and "HttpStallTimeout", in ms,
//   beside the workbench's proxy options); a stalled segment is retried.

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
    // Also the result of TvD_CreateTask when the announced size does not
    // fit into the free space of the target's file system, and of
    // TvD_CreateTaskBounded when it is past the caller's bound (no partial
    // file is made then).
    DS_INTERRUPTED = 6,
    DS_DOWNLOADING = 7,
    DS_FINISHED = 8,
    DS_MD5_CHECKING = 9,
    // The file stays where it was checked, savePath + ".tmp" (filePath of
    // both reports of 10); the target at savePath is not touched.
    DS_MD5_MISMATCH = 10,
    DS_MD5_MATCH = 11,
    // Another task (of this or another process) is writing the same
    // savePath; result of TvD_CreateTask.
    DS_TARGET_BUSY = 12,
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

// These fields and no more: callers may declare the record themselves. A
// task's size bound goes through TvD_CreateTaskBounded, never in here.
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
