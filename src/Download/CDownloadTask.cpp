#include "Download/CDownloadTask.h"

#include "Download/CMD5Checksum.h"
#include "Download/CTcpSocket.h"
#include "Download/DownloadCrashHandler.h"
#include "Download/HttpUrl.h"
#include "Tunnel/ProxyData.h"
#include "Tunnel/ProxyTunnel.h"
#include "Platform/core/PlatformRuntimeDir.h"
#include "Download/TaskTimings.h"
#include "Tunnel/TvRegisterKey.h"
#include "Download/TvText.h"
#include "Download/TvdTrace.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace tvd {

using tunnel::TvRegisterKey;

namespace {

using Clock = std::chrono::steady_clock;

const char *const ProbeValue = "NetworkProbe";

bool isDirectory(const std::wstring &path)
{
    struct stat st;
    return !path.empty() && ::stat(nativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t fileLength(const std::wstring &path)
{
    struct stat st;
    if (::stat(nativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

// Whether the file system of path can take a file of size bytes there,
// counting what a partial file already at path has allocated. An unknown
// size (-1) or a file system that cannot tell is given the benefit.
bool hasRoomFor(const std::wstring &path, int64_t size, int64_t *available)
{
    *available = -1;
    if (size <= 0)
        return true;
    const std::string native = nativePath(path);
    const size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0)
        return true;
    const unsigned long long freeBytes = (unsigned long long)fs.f_bavail * fs.f_frsize;
    *available = int64_t(std::min<unsigned long long>(freeBytes, INT64_MAX));
    int64_t allocated = 0;
    struct stat st;
    if (::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        allocated = int64_t(st.st_blocks) * 512;
    return size - allocated <= *available;
}

// Copies a file over target through a temporary file beside the target
// and a rename: the old target stays until the new one is complete.
bool copyOver(const std::string &from, const std::string &target)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::string part = target + ".XXXXXX";
    const int out = ::mkostemp(&part[0], O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, 0644) == 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(in);
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(part.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(part.c_str());
    return ok;
}

// Test seam: the start holds here, after its partial file is made and
// sized, while the file named by ZELK_TVD_HOLD_AFTER_PARTIAL exists (at
// most a minute).
void holdAfterPartialFile()
{
    const char *flag = std::getenv("ZELK_TVD_HOLD_AFTER_PARTIAL");
    if (!flag || !*flag)
        return;
    const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
    struct stat st;
    while (::stat(flag, &st) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Test seam: the final move holds between its look at the ".tmp" name and
// the move while the file named by ZELK_TVD_HOLD_BEFORE_MOVE exists (at
// most a minute); "<name>.held" is made when the wait begins.
void holdBeforeMove()
{
    const char *flag = std::getenv("ZELK_TVD_HOLD_BEFORE_MOVE");
    struct stat st;
    if (!flag || !*flag || ::stat(flag, &st) != 0)
        return;
    const int fd = ::open((std::string(flag) + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
    while (::stat(flag, &st) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string lowerAscii(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

CDownloadTask::CDownloadTask(TaskCounter counter, std::function<void()> ended)
    : m_counter(std::move(counter))
    , m_ended(std::move(ended))
{
}

CDownloadTask::~CDownloadTask() = default;

bool CDownloadTask::isUrl(const std::wstring &url)
{
    // A scheme of two or more characters, then a colon.
    const size_t colon = url.find(L':');
    if (colon == std::wstring::npos || colon < 2 || colon + 1 >= url.size())
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = url[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        const bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
        if (!letter && !(i > 0 && other))
            return false;
    }
    return true;
}

bool CDownloadTask::removePartialFiles(const std::wstring &savePath, bool keepResumable)
{
    // The partial file is taken as a task takes it: of two takers only one
    // gets it, so a task that made its partial file still holds it.
    const std::string tmp = nativePath(tmpPathOf(savePath));
    const std::string cfg = nativePath(cfgPathOf(tmpPathOf(savePath)));
    // Nothing to remove: nothing is made to find that out.
    if (!pathExists(tmp) && !pathExists(cfg))
        return true;
    PlatformFileClaim claim;
    const PlatformFileClaim::Result taken = claim.claim(AT_FDCWD, tmp, false, 0644);
    if (taken != PlatformFileClaim::Claimed) {
        TVD_TRACE(0, "partial files kept: %s, path = %s\r\n",
                  taken == PlatformFileClaim::Busy ? "the target is being downloaded" : "no partial file of ours at the name",
                  wideToUtf8(savePath).c_str());
        return false;
    }
    if (keepResumable && pathExists(cfg))
        return true;
    // Both go while the partial file is held: a task that opened it
    // meanwhile finds its name gone once it has the lock, and starts anew.
    ::unlink(cfg.c_str());
    ::unlink(tmp.c_str());
    return true;
}

bool CDownloadTask::isNetworkAvailable(const HttpUrl *target)
{
    const tunnel::ProxyData proxy = tunnel::readWorkbenchProxyOptions();
    if (proxy.type != tunnel::ProxyData::None)
        return true;
    // The download's own server unless a setting names another probe.
    std::string host;
    uint16_t port = 0;
    TvRegisterKey key;
    std::string probe;
    if (key.open("HKEY_CURRENT_USER", tunnel::WorkbenchOptions, TvRegisterKey::Read) == 0 && key.readString(ProbeValue, &probe) == 0
        && !probe.empty()) {
        const auto hp = tunnel::splitHostPort(ansiToWide(probe));
        host = wideToUtf8(hp.first);
        const long p = std::wcstol(hp.second.c_str(), nullptr, 10);
        port = p > 0 && p < 65536 ? uint16_t(p) : 80;
    } else {
        if (!target)
            return true; // not ours to judge: the size query answers
        host = target->host;
        port = target->port;
    }
    CTcpSocket socket;
    const uint32_t ip = socket.resolveForConnect(host);
    if (ip == 0)
        return false;
    return socket.Create() && socket.ConnectDirect(ip, port);
}

DOWNLOAD_SOFTWARE_INFO CDownloadTask::CreateTask(const DOWNLOAD_TASK_PARAM &param, int64_t maxBytes)
{
    m_param = param;
    TVD_TRACE(0, "CreateTask() URL = %s\r\n", wideToUtf8(param.url).c_str());
    DOWNLOAD_SOFTWARE_INFO refused;
    if (!isUrl(param.url)) {
        refused.status = DS_BAD_URL;
        return refused;
    }
    if (!isDirectory(folderOf(param.savePath))) {
        refused.status = DS_NO_FOLDER;
        return refused;
    }
    m_tmpPath = tmpPathOf(param.savePath);
    m_cfgPath = cfgPathOf(m_tmpPath);
    // The target is the task's from here on: its partial file is held
    // before anything is read from it or written to it.
    const PlatformFileClaim::Result claimed = m_claim.claim(AT_FDCWD, nativePath(m_tmpPath), false, 0644);
    if (claimed != PlatformFileClaim::Claimed) {
        TVD_TRACE(0, "CreateTask() target %s, path = %s\r\n",
                  claimed == PlatformFileClaim::Busy ? "busy" : "refused: no partial file of ours at the name",
                  wideToUtf8(m_tmpPath).c_str());
        refused.status = claimed == PlatformFileClaim::Busy ? DS_TARGET_BUSY : DS_INTERRUPTED;
        return refused;
    }
    // The url is escaped and split here, once; every request of the task
    // uses this form. One that is no http url fails as a failed size query.
    const bool parsed = HttpUrl::parse(escapeUrl(param.url), &m_prototype.url);
    m_urlUtf8 = wideToUtf8(param.url);
    if (!isNetworkAvailable(parsed ? &m_prototype.url : nullptr)) {
        m_claim.release();
        refused.status = DS_NO_NETWORK;
        return refused;
    }
    m_prototype.filePath = m_tmpPath;
    m_prototype.fileFd = m_claim.descriptor();
    m_prototype.fileSize = parsed ? QueryFileSize(m_prototype.url, &m_validator) : 0;
    if (m_prototype.fileSize == 0) {
        TVD_TRACE(0, "无法下载URL = (%s)无效\r\n", wideToUtf8(param.url).c_str());
        m_claim.release();
        refused.status = DS_NO_SIZE;
        return refused;
    }
    m_prototype.maxBytes = maxBytes > 0 ? maxBytes : 0;
    if (m_prototype.maxBytes > 0 && m_prototype.fileSize > m_prototype.maxBytes) {
        TVD_TRACE(0, "CreateTask() announced size %lld is past the bound %lld, url = %s\r\n",
                  (long long)m_prototype.fileSize, (long long)m_prototype.maxBytes, wideToUtf8(param.url).c_str());
        m_claim.release();
        refused.status = DS_INTERRUPTED;
        return refused;
    }
    // Space is checked before the partial file is made: a length the file
    // system cannot hold would leave a sparse file of that length and a
    // task that fails only when the disk is full.
    int64_t available = 0;
    if (!hasRoomFor(m_tmpPath, m_prototype.fileSize, &available)) {
        TVD_TRACE(0, "CreateTask() not enough free space, size = %lld, free = %lld, path = %s\r\n",
                  (long long)m_prototype.fileSize, (long long)available, wideToUtf8(m_tmpPath).c_str());
        m_claim.release();
        refused.status = DS_INTERRUPTED;
        return refused;
    }
    // A partial file of another length holds nothing to resume.
    struct stat held;
    m_tmpWasIntact = m_prototype.fileSize > 0 && ::fstat(m_claim.descriptor(), &held) == 0
                     && int64_t(held.st_size) == m_prototype.fileSize;
    // Left to the segments when it fails: their writes fail in turn.
    if (::ftruncate(m_claim.descriptor(), off_t(m_prototype.fileSize > 0 ? m_prototype.fileSize : 0)) != 0)
        TVD_TRACE(0, "CreateTask() cannot size the partial file, errno = %d, path = %s\r\n", errno,
                  wideToUtf8(m_tmpPath).c_str());
    holdAfterPartialFile();

    m_info.url = param.url;
    m_info.filePath = m_tmpPath;
    m_info.fileSize = m_prototype.fileSize;
    m_info.userValue = param.userValue;
    m_info.status = DS_CREATED;
    m_random.seed(unsigned(std::time(nullptr)));
    int error = 0;
    if (!m_planThread.start([self = shared_from_this()] { self->downloadMain(); }, &error)) {
        TVD_TRACE(0, "%s _beginthreadex(), error_message = %d\r\n", "CDownloadTask::CreateTask", error);
        m_claim.release();
        refused.status = DS_INTERRUPTED;
        return refused;
    }
    return m_info;
}

void CDownloadTask::downloadMain()
{
    bool ranges = false;
    if (m_param.allowMultiPart && m_prototype.fileSize > 0) {
        CHttpDownloader probe;
        {
            std::lock_guard<std::mutex> guard(m_probeLock);
            m_probe = m_stopping ? nullptr : &probe;
        }
        if (m_probe)
            ranges = probe.IsRangeSupported(m_prototype.url);
        std::lock_guard<std::mutex> guard(m_probeLock);
        m_probe = nullptr;
        probe.Release();
    }
    if (m_stopping)
        return;
    if (ranges)
        multiDownload();
    else
        singleDownload();
    CreateDownloadThread();
}

void CDownloadTask::singleDownload()
{
    TVD_TRACE(0, "*** *** single download\r\n");
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    std::lock_guard<std::recursive_mutex> list(m_listLock);
    m_header = PROGRESS_HEADER();
    m_header.count = 1;
    m_records.clear();
    m_records.push_back({0, m_prototype.fileSize, 0});
    auto segment = std::make_unique<Segment>();
    segment->downloader = std::make_unique<CHttpDownloader>();
    segment->param = m_prototype;
    segment->param.rangeStart = 0;
    segment->param.rangeEnd = 0;
    m_table.push_back(std::move(segment));
}

void CDownloadTask::addSegmentLocked(int64_t rangeStart, int64_t rangeEnd)
{
    auto segment = std::make_unique<Segment>();
    segment->downloader = std::make_unique<CHttpDownloader>();
    segment->param = m_prototype;
    segment->param.rangeStart = rangeStart;
    segment->param.rangeEnd = rangeEnd;
    segment->param.ifRange = m_validator;
    m_table.push_back(std::move(segment));
}

void CDownloadTask::multiDownload()
{
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    std::lock_guard<std::recursive_mutex> list(m_listLock);
    TVD_TRACE(0, "*** *** multi download\r\n");
    m_progressEnabled = true;
    if (loadProgress()) {
        for (SEGMENT_RECORD &r : m_records) {
            if (r.done >= r.length) {
                r.length = 0;
                r.done = 0;
                continue;
            }
            r.start += r.done;
            r.length -= r.done;
            r.done = 0;
            addSegmentLocked(r.start, r.start + r.length - 1);
        }
        return;
    }
    const int64_t size = m_prototype.fileSize;
    const int32_t n = segmentCount();
    const int64_t part = size / n;
    m_header = PROGRESS_HEADER();
    m_header.reserved = ProgressFile::makeStamp({size, m_urlUtf8, m_validator});
    m_records.clear();
    for (int32_t i = 0; i < n; ++i) {
        const int64_t start = i * part;
        const int64_t end = i == n - 1 ? size - 1 : start + part - 1;
        addSegmentLocked(start, end);
        m_records.push_back({start, end - start + 1, 0});
        ++m_header.count;
    }
}

int32_t CDownloadTask::segmentCount()
{
    const int64_t size = m_prototype.fileSize;
    if (size < 10485760)
        return 1;
    if (m_counter && m_counter() > 4)
        return 1;
    if (m_param.threadCount > 0)
        return std::min<int32_t>(m_param.threadCount, ProgressFile::MaxSegments);
    static const int32_t processors = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    m_param.threadCount = processors + (size <= 83886080 ? 1 : 2);
    return m_param.threadCount;
}

bool CDownloadTask::loadProgress()
{
    std::lock_guard<std::recursive_mutex> list(m_listLock);
    m_records.clear();
    m_header = PROGRESS_HEADER();
    // Records describe the partial file; without it, or with one of another
    // length, they describe nothing.
    if (!m_tmpWasIntact)
        return false;
    // Without an ETag or a Last-Modified nothing tells whether the server's
    // file is the one the partial file holds bytes of: start again rather
    // than splice two versions.
    if (m_validator.empty()) {
        TVD_TRACE(0, "no validator from the server, starting over, path = %s\r\n", wideToUtf8(m_cfgPath).c_str());
        return false;
    }
    std::string bytes;
    if (!PlatformRuntimeDir::readFile(nativePath(m_cfgPath), &bytes))
        return false;
    const ProgressFile::Stamp stamp{m_prototype.fileSize, m_urlUtf8, m_validator};
    if (!ProgressFile::decode(bytes, stamp, &m_header, &m_records)) {
        TVD_TRACE(0, "progress file not usable, starting over, path = %s\r\n", wideToUtf8(m_cfgPath).c_str());
        m_header = PROGRESS_HEADER();
        m_records.clear();
        return false;
    }
    return true;
}

bool CDownloadTask::saveProgress()
{
    std::lock_guard<std::mutex> saving(m_saveLock);
    std::string bytes;
    {
        std::lock_guard<std::recursive_mutex> list(m_listLock);
        // The progress file goes with the partial file: once that name
        // leads elsewhere, both are another task's.
        if (!m_progressEnabled || !m_claim.stillNamed())
            return true;
        applyPendingLocked();
        bytes = ProgressFile::encode(m_header, m_records);
    }
    // Data already written by the segments reaches the disk before a
    // progress file that counts it.
    ::fdatasync(m_claim.descriptor());
    PlatformRuntimeDir::writeFileAtomic(nativePath(m_cfgPath), bytes, 0644);
    m_savedOnce = true;
    m_lastSave = Clock::now();
    return true;
}

bool CDownloadTask::CreateDownloadThread()
{
    m_syncsData = m_progressEnabled || fileLength(m_param.savePath) >= 0;
    const std::shared_ptr<CDownloadTask> self = shared_from_this();
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    // A planning thread that outlived its stop starts nothing.
    if (m_stopping)
        return false;
    int error = 0;
    // Without it the segment records stay as they are until the next
    // save or report takes the posted counts; the download goes on.
    if (!m_progressThread.start([self] { self->UpdateTaskDataThread(); }, &error))
        TVD_TRACE(0, "%s _beginthreadex(), error_message = %d\r\n", "CDownloadTask::CreateDownloadThread", error);
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_workerCount = m_table.size();
    }
    bool allEnded = false;
    for (size_t i = 0; i < m_table.size(); ++i) {
        auto worker = std::make_unique<Worker>();
        Worker *w = worker.get();
        const bool started = w->thread.start([self, w] { self->DownloadThread(w); }, &error);
        TVD_TRACE(0, "%s _beginthreadex(), error_message = %d\r\n", "CDownloadTask::CreateDownloadThread", error);
        if (!started) {
            // The segment cannot be transferred: the task ends as
            // interrupted once the others have ended.
            std::lock_guard<std::mutex> guard(m_stopLock);
            w->exitCode = 1;
            allEnded = ++m_endedWorkers == m_workerCount;
        }
        m_workers.push_back(std::move(worker));
    }
    m_planned = true;
    if (allEnded && m_ended)
        m_ended();
    return !m_table.empty();
}

void CDownloadTask::DownloadThread(Worker *worker)
{
    TVD_TRACE(0, "entry thread_name = %s, thread_id = %d\r\n", "CDownloadTask::DownloadThread", int(::gettid()));
    const bool ok = downloadRange();
    TVD_TRACE(0, "leave thread_name = %s, thread_id = %d\r\n", "CDownloadTask::DownloadThread", int(::gettid()));
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        worker->exitCode = ok ? 0 : 1;
        last = ++m_endedWorkers == m_workerCount;
    }
    m_stopWake.notify_all();
    if (last && !m_stopping && m_ended)
        m_ended();
}

bool CDownloadTask::sleepUnlessStopped(int ms)
{
    std::unique_lock<std::mutex> guard(m_stopLock);
    return !m_stopWake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

bool CDownloadTask::isOtherVersion(const CHttpDownloader &downloader) const
{
    const int status = downloader.lastStatus();
    // A ranged request answered with the whole resource (If-Range did not
    // match: the server's file changed), or a range the resource no longer
    // has: its bytes would be spliced into those of another version.
    return status == 200 || status == 416;
}

bool CDownloadTask::downloadRange()
{
    const TaskTimings &timings = TaskTimings::get();
    int attempt = 0;    // attempts in a row that brought no byte
    int wrongRanges = 0; // replies in a row for another range than asked
    for (;;) {
        // Every attempt, the first one too, comes after the wait.
        if (!sleepUnlessStopped(timings.retryMs))
            return true;
        if (m_stopping)
            return true;
        Segment *segment = takeSegment();
        if (!segment)
            return true;
        bool completed = false;
        const int64_t n = segment->downloader->DownloadRange(segment->param, &completed);
        if (m_stopping || segment->downloader->IsCancelled())
            return true;
        if (segment->downloader->lastOverrun()) {
            // Retrying would only fetch the same flood again.
            TVD_TRACE(0, "****** body past the bound of %lld bytes, stopped, url = %s\r\n",
                      (long long)segment->param.maxBytes, wideToUtf8(m_info.url).c_str());
            m_overran = true;
            return false;
        }
        if (segment->param.rangeStart == 0 && segment->param.rangeEnd == 0)
            return completed;
        if (n >= segment->param.rangeEnd - segment->param.rangeStart + 1)
            return true;
        if (n == 0 && isOtherVersion(*segment->downloader)) {
            TVD_TRACE(0, "****** segment failed for good, the server's file changed, status = %d\r\n",
                      segment->downloader->lastStatus());
            return false;
        }
        // A server that answers another range than asked once may have
        // been in a hurry; twice, it does not serve this range.
        wrongRanges = segment->downloader->lastRangeWrong() ? wrongRanges + 1 : 0;
        if (wrongRanges >= 2) {
            TVD_TRACE(0, "****** segment failed for good, wrong Content-Range twice, start = %lld\r\n",
                      (long long)segment->param.rangeStart);
            return false;
        }
        // An attempt that brought bytes moved the range on, however it
        // ended (a stall too): only attempts without a byte run out.
        if (!restartRange(segment, n))
            return false;
        const int shown = n > 0 ? 0 : attempt;
        TVD_TRACE(0, "****** downloading, retry num = %d\r\n", shown);
        if (shown == timings.retryAttempts - 1)
            TVD_TRACE(0, "****** 已到最大尝试次数，返回“暂停中” downloading, retry num = %d\r\n", shown);
        attempt = shown + 1;
        if (attempt >= timings.retryAttempts)
            return false;
    }
}

CDownloadTask::Segment *CDownloadTask::takeSegment()
{
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    for (auto &segment : m_table) {
        if (!segment->taken) {
            segment->taken = true;
            segment->param.progress = this;
            return segment.get();
        }
    }
    return nullptr;
}

bool CDownloadTask::restartRange(Segment *segment, int64_t written)
{
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    std::lock_guard<std::recursive_mutex> list(m_listLock);
    auto it = std::find_if(m_table.begin(), m_table.end(), [&](const std::unique_ptr<Segment> &s) { return s.get() == segment; });
    if (it == m_table.end())
        return false;
    applyPendingLocked();
    auto next = std::make_unique<Segment>();
    next->downloader = std::make_unique<CHttpDownloader>();
    next->param = segment->param;
    next->param.rangeStart += written;
    next->param.progress = nullptr;
    for (SEGMENT_RECORD &r : m_records) {
        if (r.length > 0 && r.start == segment->param.rangeStart) {
            r.start = next->param.rangeStart;
            r.length = next->param.rangeEnd - next->param.rangeStart + 1;
            r.done = 0;
            break;
        }
    }
    segment->downloader->Release();
    *it = std::move(next);
    return true;
}

void CDownloadTask::postSegmentProgress(int64_t rangeStart, int64_t bytesWritten)
{
    // Readers of the segment list take the posted counts themselves; the
    // progress thread is woken once per WakeBytes so that it keeps the list
    // fresh without a wake-up per received piece.
    constexpr int64_t WakeBytes = 1 << 20;
    constexpr int64_t WritebackBytes = 8 << 20;
    bool wake = false;
    int64_t writebackFrom = -1;
    int64_t writebackLength = 0;
    {
        std::lock_guard<std::mutex> guard(m_mailLock);
        auto it = std::find_if(m_mail.begin(), m_mail.end(), [&](const std::pair<int64_t, int64_t> &m) { return m.first == rangeStart; });
        if (it != m_mail.end())
            it->second = bytesWritten;
        else
            m_mail.emplace_back(rangeStart, bytesWritten);
        auto mark = std::find_if(m_marks.begin(), m_marks.end(), [&](const auto &m) { return m.first == rangeStart; });
        if (mark == m_marks.end()) {
            m_marks.push_back({rangeStart, {0, 0}});
            mark = m_marks.end() - 1;
        }
        std::pair<int64_t, int64_t> &at = mark->second;
        if (bytesWritten < at.first || bytesWritten < at.second)
            at = {0, 0}; // a new attempt from this start
        if (bytesWritten - at.first >= WakeBytes || at.first == 0) {
            wake = true;
            at.first = std::max<int64_t>(bytesWritten, 1);
        }
        if (bytesWritten - at.second >= WritebackBytes) {
            writebackFrom = rangeStart + at.second;
            writebackLength = bytesWritten - at.second;
            at.second = bytesWritten;
        }
    }
    if (wake)
        m_mailWake.notify_one();
    // Written data starts for the disk now, so that the flushes before a
    // save and before the final rename find little left to do.
    if (writebackFrom >= 0 && m_syncsData)
        ::sync_file_range(m_claim.descriptor(), writebackFrom, writebackLength, SYNC_FILE_RANGE_WRITE);
}

void CDownloadTask::applyPendingLocked()
{
    std::vector<std::pair<int64_t, int64_t>> mail;
    {
        std::lock_guard<std::mutex> guard(m_mailLock);
        mail.swap(m_mail);
    }
    for (const auto &m : mail) {
        for (SEGMENT_RECORD &r : m_records) {
            if (r.length > 0 && r.start == m.first) {
                r.done = m.second;
                break;
            }
        }
    }
}

void CDownloadTask::UpdateTaskDataThread()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_mailLock);
            m_mailWake.wait(guard, [this] { return m_mailExit || !m_mail.empty(); });
            if (m_mailExit) {
                TVD_TRACE(0, "UpdateTaskDataThread() recv exit message\r\n");
                return;
            }
        }
        std::lock_guard<std::recursive_mutex> list(m_listLock);
        applyPendingLocked();
    }
}

void CDownloadTask::StopUpdateThread()
{
    if (!m_progressThread.started())
        return;
    {
        std::lock_guard<std::mutex> guard(m_mailLock);
        m_mailExit = true;
    }
    m_mailWake.notify_all();
    if (!m_progressThread.stopWithin(TaskTimings::get().progressStopMs))
        TVD_TRACE(0, "***TerminateThread-->CDownloadTask::StopUpdateThread.\n");
}

void CDownloadTask::cancelAllLocked()
{
    for (auto &segment : m_table)
        segment->downloader->Cancel();
}

void CDownloadTask::stopSegmentThreads()
{
    {
        std::lock_guard<std::recursive_mutex> table(m_tableLock);
        if (m_workers.empty())
            return;
        cancelAllLocked();
    }
    m_stopWake.notify_all();
    // One bound for all the threads, however many. A thread that was
    // between two requests when the cancel came is cancelled again until
    // it has noticed the stop. The table lock is not held while waiting:
    // a thread restarting its range needs it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(TaskTimings::get().segmentStopMs);
    bool running = true;
    while (running) {
        {
            std::lock_guard<std::recursive_mutex> table(m_tableLock);
            running = false;
            for (const auto &w : m_workers)
                running = running || w->exitCode < 0;
            if (running)
                cancelAllLocked();
        }
        const auto now = Clock::now();
        if (!running || now >= deadline)
            break;
        std::unique_lock<std::mutex> guard(m_stopLock);
        m_stopWake.wait_for(guard, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50)));
    }
    // A thread sets its exit code a moment before it has ended: one that
    // has set it is waited for within what is left of the bound, so that a
    // stop right after a completion does not take it for a running one. No
    // worker is added once the stop has begun, so the list is read without
    // the table lock, which such a thread may still need.
    bool handedOn = false;
    for (auto &w : m_workers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        handedOn = !w->thread.stopWithin(w->exitCode >= 0 && left > 0 ? int(left) : 0) || handedOn;
    }
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    if (handedOn) {
        // They hold the task, and with it their requests and downloaders,
        // which are cancelled: they end at their next network wait.
        TVD_TRACE(0, "segment threads still running after the stop wait\r\n");
        return;
    }
    for (auto &segment : m_table)
        segment->downloader->Release();
}

void CDownloadTask::WaitDispatch()
{
    if (!m_planThread.started())
        return;
    {
        std::lock_guard<std::mutex> guard(m_probeLock);
        if (m_probe)
            m_probe->Cancel();
    }
    if (!m_planThread.stopWithin(TaskTimings::get().planStopMs))
        TVD_TRACE(0, "***TerminateThread-->CDownloadTask::WaitDispatch.\n");
}

bool CDownloadTask::stopTask()
{
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopping = true;
    }
    m_stopWake.notify_all();
    WaitDispatch();
    stopSegmentThreads();
    StopUpdateThread();
    saveProgress();
    return true;
}

bool CDownloadTask::hasEnded()
{
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    std::lock_guard<std::mutex> guard(m_stopLock);
    return m_planned && m_endedWorkers == m_workerCount;
}

int32_t CDownloadTask::getStatus()
{
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    if (!m_planned)
        return DS_NONE;
    int failed = 0;
    for (const auto &w : m_workers) {
        const int code = w->exitCode;
        if (code < 0)
            return DS_DOWNLOADING;
        if (code == 1)
            ++failed;
    }
    if (failed > 0) {
        TVD_TRACE(0, "下载%s中断\r\n", wideToUtf8(m_info.url).c_str());
        return DS_INTERRUPTED;
    }
    return m_table.empty() ? DS_NONE : DS_FINISHED;
}

DOWNLOAD_SOFTWARE_INFO CDownloadTask::getTaskInfo(int intervalMs)
{
    bool due;
    {
        std::lock_guard<std::mutex> saving(m_saveLock);
        due = !m_savedOnce || Clock::now() - m_lastSave > std::chrono::milliseconds(TaskTimings::get().saveMs);
    }
    if (due)
        saveProgress();
    const int32_t status = getStatus();
    std::lock_guard<std::recursive_mutex> list(m_listLock);
    applyPendingLocked();
    if (m_records.empty()) {
        m_info.status = DS_NONE;
        return m_info;
    }
    int64_t missing = 0;
    int64_t done = 0;
    for (const SEGMENT_RECORD &r : m_records) {
        missing += r.length - r.done;
        done += r.done;
    }
    const int64_t size = m_info.fileSize;
    if (size > 0) {
        m_info.percent = int32_t(double(size - missing) * 100.0 / double(size));
    } else {
        const int last = m_info.percent;
        const double r = double(m_random() % 32768);
        m_info.percent = std::max(last, int32_t(last + r / 32767.0 * (98 - last)));
    }
    const int64_t speed = (done - m_lastTotal) * 1000 / (int64_t(std::max(intervalMs, 1)) * 1024);
    m_info.speed = int32_t(std::max<int64_t>(0, std::min<int64_t>(speed, INT32_MAX)));
    m_lastTotal = done;
    m_info.status = status;
    if (size < 0 && status == DS_FINISHED)
        m_info.percent = 100;
    // Every segment thread ended well but bytes are missing: never report
    // that as finished.
    if (status == DS_FINISHED && m_info.percent < 100) {
        TVD_TRACE(0, "下载%s中断, missing = %lld\r\n", wideToUtf8(m_info.url).c_str(), (long long)missing);
        m_info.status = DS_INTERRUPTED;
    }
    return m_info;
}

bool CDownloadTask::MD5Check(DOWNLOAD_SOFTWARE_INFO &info, DownloadCallback callback)
{
    if (m_param.expectedMd5.empty())
        return true;
    info.status = DS_MD5_CHECKING;
    if (callback)
        callback(info);
    const std::string md5 = CMD5Checksum::ofDescriptor(m_claim.descriptor());
    const bool match = lowerAscii(md5) == lowerAscii(wideToUtf8(m_param.expectedMd5));
    info.status = match ? DS_MD5_MATCH : DS_MD5_MISMATCH;
    // A file that failed its check is never moved: it stays at the
    // partial file's path, and every report of the mismatch names that.
    if (!match)
        info.filePath = m_tmpPath;
    if (match) {
        TVD_TRACE(0, "%s,文件MD5 = %s, path = %s MD5校验成功\r\n", "CDownloadTask::MD5Check", md5.c_str(),
                  wideToUtf8(m_param.savePath).c_str());
    } else {
        TVD_TRACE(0, "%s,文件MD5 = %s, path = %s MD5校验失败\r\n", "CDownloadTask::MD5Check", md5.c_str(),
                  wideToUtf8(m_tmpPath).c_str());
    }
    if (callback)
        callback(info);
    return match;
}

void CDownloadTask::discardPartialFiles()
{
    // Files at names that no longer lead to this task's partial file are
    // another task's.
    if (!m_claim.stillNamed())
        return;
    forgetProgress();
    ::unlink(nativePath(m_cfgPath).c_str());
    ::unlink(nativePath(m_tmpPath).c_str());
}

void CDownloadTask::forgetProgress()
{
    std::lock_guard<std::recursive_mutex> list(m_listLock);
    if (m_progressEnabled && m_claim.stillNamed())
        ::unlink(nativePath(m_cfgPath).c_str());
    m_progressEnabled = false;
}

bool CDownloadTask::completeDownload()
{
    // Only the bytes this task wrote are put in place: a partial file
    // replaced under the task is not its work, and nothing is renamed.
    if (!m_claim.stillNamed()) {
        TVD_TRACE(0, "partial file replaced under the task, nothing moved, path = %s\r\n", wideToUtf8(m_tmpPath).c_str());
        return false;
    }
    forgetProgress();
    // A file about to be replaced stays until its replacement is on the
    // disk. Without one, nothing can be lost, and the data is left to the
    // page cache as any download tool leaves it.
    if (fileLength(m_param.savePath) >= 0 || m_syncsData)
        ::fdatasync(m_claim.descriptor());
    const std::string target = nativePath(m_param.savePath);
    if (std::getenv("ZELK_TVD_HOLD_BEFORE_MOVE"))
        PlatformFileClaim::setBeforeMoveForTests(&holdBeforeMove);
    // The task replaces whatever lies at the target; what changes there
    // between the look and the move is looked at again.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && (error == EEXIST || error == ENOENT); ++attempt) {
        struct stat there;
        const bool present = ::lstat(target.c_str(), &there) == 0;
        error = m_claim.moveTo(AT_FDCWD, target, present ? &there : nullptr);
    }
    if (error == ESTALE)
        TVD_TRACE(0, "partial file replaced under the task, nothing moved, path = %s\r\n", target.c_str());
    return error == 0;
}

bool CDownloadTask::DownloadTextFile(const std::wstring &url, std::string *content)
{
    CHttpDownloader downloader;
    return downloader.DownloadToMemory(escapeUrl(url), content);
}

bool CDownloadTask::DownloadTinyFile(const std::wstring &url, const std::wstring &savePath, int64_t maxBytes)
{
    TVD_TRACE(0, "%s,url = %s\r\n", "CDownloadTask::DownloadTinyFile", wideToUtf8(url).c_str());
    DOWNLOAD_SEGMENT_PARAM segment;
    if (!HttpUrl::parse(escapeUrl(url), &segment.url))
        return false;
    const char *tmpDir = std::getenv("TMPDIR");
    std::string name = std::string(tmpDir && *tmpDir ? tmpDir : "/tmp") + "/VekXXXXXX";
    const int fd = ::mkstemp(&name[0]);
    if (fd < 0)
        return false;
    ::close(fd);
    struct Remove
    {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{name};

    segment.filePath = utf8ToWide(name);
    segment.fileSize = QueryFileSize(segment.url);
    segment.maxBytes = maxBytes;
    if (maxBytes > 0 && segment.fileSize > maxBytes) {
        TVD_TRACE(0, "%s, announced size %lld is past the bound %lld\r\n", "CDownloadTask::DownloadTinyFile",
                  (long long)segment.fileSize, (long long)maxBytes);
        return false;
    }
    CHttpDownloader downloader;
    bool completed = false;
    const int64_t n = downloader.DownloadRange(segment, &completed);
    // A body cut short is not the file.
    if (n <= 0 || !completed)
        return false;
    return copyOver(name, nativePath(savePath));
}

SYSTEMTIME CDownloadTask::queryLastModified(const std::wstring &url)
{
    // Escaped like every other request: a blank or a CJK letter sent raw
    // is refused or not found.
    return QueryLastModified(escapeUrl(url));
}

} // namespace tvd
