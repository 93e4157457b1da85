/*
 * Loads a sign-on component from a library, initialises it with credentials from the configuration
 * and hands it out with the current proxy set. All of it hangs on one holder object, built on the
 * first call of instance. Each call, the first included, then passes through applyProxy before the
 * component is returned.
 */
#include "App/Service/VekSSOUtils.h"

#include "Interfaces/NpSignonIntf.h"
#include "Common/http/ZelkProxySettings.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformNames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

const char *const VekSSOUtils::AppIdKey = "SSO/AppId";
const char *const VekSSOUtils::AppKeyKey = "SSO/AppKey";
// The stand-in service's demo application; an installation sets its own.
const char *const VekSSOUtils::AppIdDefault = "5a656c6b44656d6f4170704964303031";
const char *const VekSSOUtils::AppKeyDefault = "5a80e952b7d8b634ff9cc8fa6a963fa5";

namespace {

// Held during creation and the proxy hand-over in instance, and released on return; it does not
// cover the caller's use of the component.
QMutex g_lock;

// Owns one BSTR for the length of a scope. Copying is deleted because two owners would free the
// same string.
struct Bstr
{
    explicit Bstr(const QString &text)
        : value(sysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()), std::uint32_t(text.size())))
    {
    }
    ~Bstr() { sysFreeString(value); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    BSTR value;
};

} // namespace

VekSSOUtils::VekSSOUtils()
{
    loadLibrary();
    if (!m_component)
        return;
    const QString appId = configIniValue(QString::fromLatin1(AppIdKey), QString::fromLatin1(AppIdDefault));
    const QString appKey = configIniValue(QString::fromLatin1(AppKeyKey), QString::fromLatin1(AppKeyDefault));
    // Named locals keep both strings allocated until init has returned.
    Bstr id(appId);
    Bstr key(appKey);
    int result = 0;
    m_component->init(id.value, key.value, &result);
}

VekSSOUtils::~VekSSOUtils()
{
    // The object's code lives in the library, so it must be released before the unload below.
    if (m_component)
        m_component->release();
    m_component = nullptr;
    if (m_module) {
        m_module->unload();
        delete m_module;
        m_module = nullptr;
    }
}

void VekSSOUtils::loadLibrary()
{
    // Only the install tree's own Service folder, beside the program's.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Service/")
                                         + PlatformNames::libraryFileName(QStringLiteral("npSignon.dll")));
    if (!QFileInfo(path).isFile())
        return;
    auto *module = new QLibrary(path);
    if (!module->load()) {
        qDebug() << "single sign-on component not loaded:" << module->errorString();
        delete module;
        return;
    }
    auto getObject = reinterpret_cast<NpSignonGetObject>(module->resolve(NpSignonIntf::FactoryExport));
    if (!getObject) {
        module->unload();
        delete module;
        return;
    }
    // Kept even when the factory returns null, so that the destructor still unloads the library.
    m_module = module;
    m_component = getObject(NpSignonIntf::ClassId, NpSignonIntf::InterfaceId);
}

void VekSSOUtils::applyProxy()
{
    ProxyInfo info;
    const int setting = readProxySetting();
    if (setting == ProxySettingSystem)
        info = readSystemProxyInfo();
    else if (setting == ProxySettingManual)
        info = readManualProxyInfo();
    else
        return; // the component keeps the proxy it was given before
    // With no server name setProxy is not called, so an earlier proxy stays in force.
    if (info.server.isEmpty() || !m_component)
        return;
    Bstr host(info.server);
    Bstr port(info.port);
    Bstr user(info.user);
    Bstr password(info.password);
    int result = 0;
    // An empty user or password goes over as null, not as an empty string. The number is 0 for
    // SOCKS5 and 1 for any other type.
    m_component->setProxy(host.value, port.value, info.user.isEmpty() ? nullptr : user.value,
                          info.password.isEmpty() ? nullptr : password.value,
                          info.type == ProxyTypeSocks5 ? 0 : 1, &result);
}

NpSignonIntf *VekSSOUtils::instance()
{
    QMutexLocker locker(&g_lock);
    // Later calls skip the construction but read the proxy setting again, so a change takes effect
    // at the next call.
    static VekSSOUtils holder;
    holder.applyProxy();
    return holder.m_component;
}
