#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QUrl>

// The one object of the file-transfer plug-in, handed out by its export
// getFileTransferIntf and destroyed by its export release. The main program
// calls it on the GUI thread, isKickedOut also from its sign-in watch thread.
class ZelkFileTransferIntf : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void showSendFileWindow() = 0;
    virtual void showSendFileWindow(const QList<QUrl> &urls) = 0;
    virtual int startService() = 0;
    virtual void showTransHistory() = 0;
    virtual void reloadOrganization() = 0;
    virtual bool isOrganizationLoaded() = 0;
    virtual bool isKickedOut() = 0;
    virtual void showOrganizationWindow(const QPoint &screenPoint) = 0;
};

// Plain C names of the plug-in's exports.
extern "C" {
using ZelkGetFileTransferIntfFn = ZelkFileTransferIntf *(*)();
using ZelkFileTransReleaseFn = void (*)();
}

namespace ZelkFileTransExports {
inline constexpr char GetFileTransferIntf[] = "getFileTransferIntf";
inline constexpr char Release[] = "release";
} // namespace ZelkFileTransExports
