/*
 * Reads world.json into a WebWorld and refreshes it when the file changes. load() sets the folder
 * and forces a read through reloadIfChanged(), which parses into a fresh object and copies that
 * over the current one only on success. Callers therefore see either the old world or the complete
 * new one. parse() appends to its lists without clearing them, so it has to start from a
 * default-constructed object.
 */
#include "WebWorld.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr qint64 MaxWorldBytes = 4 * 1024 * 1024;

// An absent or null value succeeds with an empty path, so callers that require a file must test
// for emptiness as well. Only a whole ".." segment is refused: "a..b/c.bin" passes, "a/../c.bin"
// does not.
bool relativeFile(const QJsonValue &v, QString *out)
{
    if (v.isUndefined() || v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString())
        return false;
    const QString s = v.toString();
    // A world names files below <data>/files only.
    if (s.isEmpty() || s.startsWith('/') || s.contains('\\') || s.split('/').contains(QStringLiteral("..")))
        return false;
    *out = s;
    return true;
}

} // namespace

bool WebWorld::load(const QString &dataDir, QString *error)
{
    m_dataDir = QFileInfo(dataDir).absoluteFilePath();
    // An invalid stamp defeats the unchanged test in reloadIfChanged(), so load() reads the file
    // even if its time is the same as before.
    m_loadedStamp = QDateTime();
    return reloadIfChanged(error);
}

bool WebWorld::reloadIfChanged(QString *error)
{
    const QString path = m_dataDir + QStringLiteral("/world.json");
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("no world.json in %1").arg(m_dataDir);
        return false;
    }
    // Taken before the file is read, so a later write that changes the time makes the next call
    // load again. The comparison is for equality, not order, so an older file put back in place is
    // noticed too.
    const QDateTime stamp = info.lastModified();
    if (m_loadedStamp.isValid() && stamp == m_loadedStamp)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxWorldBytes) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    WebWorld next;
    // The assignment at the end replaces every member, so the folder has to be carried over first.
    next.m_dataDir = m_dataDir;
    if (!next.parse(file.readAll(), error)) {
        *error = QStringLiteral("%1: %2").arg(path, *error);
        return false;
    }
    // Set only after a successful parse. After a bad file the old stamp remains, so the next call
    // tries again and reports the reason again.
    next.m_loadedStamp = stamp;
    *this = next;
    return true;
}

bool WebWorld::parse(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object (%1)").arg(parseError.errorString());
        return false;
    }
    const QJsonObject w = doc.object();
    const QJsonValue im = w.value(QLatin1String("imServers"));
    // Only an absent key brings the default server; an empty array that is present leaves the list
    // empty.
    if (im.isUndefined()) {
        imServers = QStringList{QStringLiteral("127.0.0.1:12345")};
    } else {
        for (const QJsonValue &v : im.toArray())
            imServers << v.toString();
    }
    companies = w.value(QLatin1String("companies")).toObject();

    const QJsonObject updatesObject = w.value(QLatin1String("updates")).toObject();
    // The keys "0" and "1" are also the array positions. An absent one is skipped and its
    // hasUpdate stays false.
    for (int i = 0; i < 2; ++i) {
        const QJsonValue v = updatesObject.value(QString::number(i));
        if (v.isUndefined())
            continue;
        if (!v.isObject()) {
            *error = QStringLiteral("updates/%1 is not an object").arg(i);
            return false;
        }
        Update u;
        u.fields = v.toObject();
        if (!relativeFile(u.fields.value(QLatin1String("file")), &u.file)) {
            *error = QStringLiteral("updates/%1/file is not a path below files/").arg(i);
            return false;
        }
        // The path now lives in u.file, so fields keeps just the other keys as the world gave
        // them.
        u.fields.remove(QStringLiteral("file"));
        updates[i] = u;
        hasUpdate[i] = true;
    }

    const QJsonObject ch = w.value(QLatin1String("channels")).toObject();
    channelsUpdatedAt = ch.value(QLatin1String("updated_at")).toString();
    channelsDbid = ch.value(QLatin1String("dbid")).toInt();
    if (!relativeFile(ch.value(QLatin1String("file")), &channelsFile)) {
        *error = QStringLiteral("channels/file is not a path below files/");
        return false;
    }
    for (const QJsonValue &v : ch.value(QLatin1String("packages")).toArray()) {
        const QJsonObject p = v.toObject();
        Package pkg;
        // The id may be a number or a string: 12 and "12" both become "12".
        pkg.cId = p.value(QLatin1String("c_id")).isDouble() ? QString::number(p.value(QLatin1String("c_id")).toInt())
                                                            : p.value(QLatin1String("c_id")).toString();
        pkg.version = p.value(QLatin1String("version")).toString();
        pkg.dbid = p.value(QLatin1String("dbid")).toInt();
        pkg.md5 = p.value(QLatin1String("md5")).toString();
        // relativeFile() fills pkg.file, so the emptiness test must come after it; here the file
        // is required, unlike the channels file above.
        if (pkg.cId.isEmpty() || !relativeFile(p.value(QLatin1String("file")), &pkg.file) || pkg.file.isEmpty()) {
            *error = QStringLiteral("a channel package needs \"c_id\" and a \"file\" below files/");
            return false;
        }
        packages.append(pkg);
    }
    for (const QJsonValue &v : w.value(QLatin1String("skins")).toArray()) {
        const QJsonObject s = v.toObject();
        Skin skin;
        skin.page = s.value(QLatin1String("page")).toInt();
        skin.name = s.value(QLatin1String("name")).toString();
        skin.md5 = s.value(QLatin1String("md5")).toString();
        // A missing page reads as 0 and is refused by the same test as a negative one.
        if (skin.page <= 0 || !relativeFile(s.value(QLatin1String("file")), &skin.file) || skin.file.isEmpty()) {
            *error = QStringLiteral("a skin needs a \"page\" from 1 and a \"file\" below files/");
            return false;
        }
        skins.append(skin);
    }
    const QJsonObject sso = w.value(QLatin1String("sso")).toObject();
    appId = sso.value(QLatin1String("appId")).toString();
    appKey = sso.value(QLatin1String("appKey")).toString();
    formState = w.value(QLatin1String("formState")).toString();
    return true;
}
