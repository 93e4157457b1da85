#include "WebTestWorld.h"

#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

namespace WebTestWorld {

namespace {

// Creates missing parent folders first, because opening a file for writing does not create them.
// An existing file is replaced.
bool put(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

QString write(const QString &dir)
{
    put(dir + "/files/update/setup.bin", "setup");
    put(dir + "/files/update/updater.bin", "updater");
    put(dir + "/files/channels/channel.ini", "[1]\nid=1\ntype=4\n");
    put(dir + "/files/channels/1.zip", "one");
    put(dir + "/files/channels/2.zip", "two");
    put(dir + "/files/skins/a.zip", "skin a");
    put(dir + "/files/skins/b.zip", "skin b");
    // The length 8 takes exactly the signature bytes, without the literal's closing zero; "head"
    // follows as the rest of the file.
    put(dir + "/heads/10001.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + "head");
    put(dir + "/companies/C1001/org.json",
        R"({"success":true,"rightBackJson":{"employeeList":[{"employeeId":"10001","realName":"张伟"}],"orgTree":[{"id":"D1","text":"一部"}]}})");
    put(dir + "/companies/C2001/org.json",
        R"({"success":true,"rightBackJson":{"employeeList":[{"employeeId":"20002","realName":"李四"}]}})");
    // Gaps in this text are test cases: C1002 has no entry, update 0 and package 2 carry no MD5,
    // while update 1 carries one that is not the hash of its file.
    put(dir + "/world.json", R"({
  "imServers": ["127.0.0.1:23456"],
  "companies": {"C1001": {"initJdkStatus": true}, "C2001": {"initJdkStatus": false}},
  "updates": {
    "0": {"fileVersion": "9.1.0.0", "fileDescription": "新版", "updateType": 1, "id": "u0", "file": "update/setup.bin"},
    "1": {"fileVersion": "9.2.0.0", "fileDescription": "", "updateType": 0, "id": "u1", "file": "update/updater.bin",
          "fileMD5": "0123456789abcdef0123456789abcdef"}
  },
  "channels": {"updated_at": "202601010000", "dbid": 5, "file": "channels/channel.ini",
    "packages": [{"c_id": "1", "version": "1.2.0", "file": "channels/1.zip", "dbid": 11, "md5": "aaaa"},
                 {"c_id": "2", "version": "2.0.0.0", "file": "channels/2.zip", "dbid": 12}]},
  "skins": [{"page": 1, "name": "a", "file": "skins/a.zip"}, {"page": 2, "name": "b", "file": "skins/b.zip"}],
  "sso": {"appId": "TESTAPPID", "appKey": "test-app-key-secret"},
  "formState": "STATE+/=ABC"
})");
    // Lands beside dir, outside the data folder that is served. The path leads through dir, which
    // the earlier puts have created by now.
    const QString account = dir + "/../account-lisi.json";
    put(account, R"({"account":"lisi","name":"李四","token":"test-token-lisi-0001","employeeId":"20002",
        "signOnText":"lisi-signon-secret","onlineUserNumber":777,"onlineCompanyNumber":888,
        "companies":[{"id":"C2001","name":"二公司"}]})");
    return QFileInfo(account).absoluteFilePath();
}

void setSigningKey()
{
    PlatformRegistry::setString(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::KeyValue,
                                QString::fromLatin1(KeyHex));
    PlatformRegistry::setString(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::IvValue,
                                QString::fromLatin1(IvHex));
}

// Repeats one random block and stamps the block's index over its first eight bytes, so random data
// is made once however large the file is. The fixed seed gives the same bytes in each run. A size
// of 0 leaves an empty file and returns true.
bool writePatternFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(42);
    rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 at = 0; at < size; at += block.size()) {
        const qint64 index = at / block.size();
        memcpy(block.data(), &index, sizeof index);
        // The last block is cut to what is left: for 300 KiB the loop runs once with n = 307200.
        const qint64 n = qMin<qint64>(block.size(), size - at);
        if (f.write(block.constData(), n) != n)
            return false;
    }
    return true;
}

// Two equal, non-empty reads 150 ms apart count as settled. An empty or missing file never does,
// so it is waited for until the 3 s are over and then returned as it is.
QByteArray settledFile(const QString &path)
{
    QByteArray last;
    QElapsedTimer t;
    t.start();
    for (;;) {
        QFile f(path);
        const QByteArray now = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        if ((now == last && !now.isEmpty()) || t.elapsed() > 3000)
            return now;
        last = now;
        QThread::msleep(150);
    }
}

// With mutated set, each byte at a file offset divisible by 4096 is inverted before hashing.
// Reading in chunks keeps memory use small for big files. An unreadable file gives an empty
// result, not the hash of nothing.
QByteArray md5Hex(const QString &path, bool mutated)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 offset = 0;
    while (!f.atEnd()) {
        QByteArray chunk = f.read(4 * 1024 * 1024);
        if (mutated) {
            // Rounds the chunk's start up to the next multiple of 4096, so the positions count
            // from the start of the file even after a short read: offset 0 gives 0, offset 5000
            // gives 8192.
            for (qint64 at = (offset + 4095) / 4096 * 4096; at < offset + chunk.size(); at += 4096)
                chunk[int(at - offset)] = char(~quint8(chunk[int(at - offset)]));
        }
        offset += chunk.size();
        hash.addData(chunk);
    }
    return hash.result().toHex();
}

} // namespace WebTestWorld
