/*
 * Turns the command line into one settings object. Arguments are read as option and value pairs,
 * and the first bad one ends the parse with a reason in *error. Results gather in a local copy
 * that reaches the caller only once every pair has passed.
 */
#include "WebServicesSettings.h"

namespace {

bool parseAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    // The last colon splits host from port because an IPv6 host has colons of its own:
    // "[::1]:8080" splits at index 5, giving "::1" once the brackets are off, and 8080.
    const int colon = text.lastIndexOf(':');
    // Refuses both a missing colon (-1) and an empty host (0).
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // The range check must come before the narrowing to quint16, which would turn 65536 into 0.
    // Port 0 itself is accepted.
    if (!ok || p > 65535 || !address->setAddress(host))
        return false;
    *port = quint16(p);
    return true;
}

} // namespace

QString WebServicesSettings::usage()
{
    return QStringLiteral(
        "usage: ZelkWebServices [--listen ADDR:PORT] [--online-listen ADDR:PORT] [--data DIR]\n"
        "                       [--account FILE]... [--log FILE] [--fault PATH=FAULT]...\n"
        "                       [--head-timeout MS]\n");
}

bool WebServicesSettings::parse(const QStringList &arguments, WebServicesSettings *out, QString *error)
{
    WebServicesSettings s;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // A last argument without the dashes falls through to the unknown-argument error instead.
        if (!hasValue && a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        const QString v = hasValue ? arguments[i + 1] : QString();
        if (a == QLatin1String("--listen")) {
            if (!parseAddress(v, &s.mainAddress, &s.mainPort)) {
                *error = QStringLiteral("--listen needs ADDR:PORT, not %1").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--online-listen")) {
            if (!parseAddress(v, &s.onlineAddress, &s.onlinePort)) {
                *error = QStringLiteral("--online-listen needs ADDR:PORT, not %1").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--data")) {
            s.dataDir = v;
        } else if (a == QLatin1String("--account")) {
            // Repeats of --account and --fault add up in order; for the other options the last one
            // wins.
            s.accountFiles << v;
        } else if (a == QLatin1String("--log")) {
            s.logPath = v;
        } else if (a == QLatin1String("--fault")) {
            WebFault f;
            if (!WebFault::fromArgument(v, &f, error))
                return false;
            s.faults << f;
        } else if (a == QLatin1String("--head-timeout")) {
            bool ok = false;
            s.headTimeoutMs = v.toInt(&ok);
            if (!ok || s.headTimeoutMs < 100 || s.headTimeoutMs > 600000) {
                *error = QStringLiteral("--head-timeout needs milliseconds from 100 to 600000");
                return false;
            }
        } else {
            *error = QStringLiteral("unknown argument %1").arg(a);
            return false;
        }
        // Steps over the value; the loop's own increment then reaches the next option.
        ++i;
    }
    *out = s;
    return true;
}
