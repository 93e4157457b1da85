#pragma once

#include <QString>

// The Windows version numbers the programs ask for, filled from the kernel
// (uname): platform id 2 (the NT line), major and minor from the kernel
// release, its third number as the build. Current kernels give a major
// above 5, which the callers read as "Vista or later".
namespace PlatformOsVersion {

struct Info
{
    quint32 platformId = 0;
    quint32 majorVersion = 0;
    quint32 minorVersion = 0;
    quint32 buildNumber = 0;
    QString servicePack;
};

bool read(Info *out);
// Parses a kernel release such as "6.1.0-18-amd64". False without a major.
bool parseRelease(const QString &release, Info *out);

// PRETTY_NAME of os-release (else NAME and VERSION); empty when missing.
// An empty path reads /etc/os-release, then /usr/lib/os-release.
QString productName(const QString &osReleasePath = QString());

// True on a 64-bit processor architecture.
bool is64BitMachine();

} // namespace PlatformOsVersion
