/*
 * Shows one skin and carries a click through to the switched skin: at once when it is on disk, by
 * download when its address is known, otherwise by asking for the address first. The tile keeps
 * one download worker and reuses it for retries. m_bWorkerActive and m_bStartPending order the
 * runs: a start asked for during a run is remembered and made when the worker has ended. The skin
 * record is shared with the registry, so results stored in it outlive the tile.
 */
#include "App/Settings/Skins/VekSkinItemWidget.h"

#include "App/Settings/Skins/VekSingleThread.h"
#include "App/Settings/Skins/VekSkinDownUnzipThread.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Controls/TvClickLabel.h"
#include "Platform/PlatformRegistry.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

constexpr int HoverBarHeight = 28;
constexpr int BusySize = 24;

QString commonSkinPicture(const QString &name)
{
    return QString(exeDirWithDelimiter() + QStringLiteral("Skin/Common/") + name).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

// The name marks a tile that is no skin: it shows no hover bar and ignores clicks.
QString VekSkinItemWidget::moreTileName()
{
    return QStringLiteral("更多精彩");
}

VekSkinItemWidget::VekSkinItemWidget(VekSkinInfo *info, QWidget *parent)
    : QWidget(parent)
    , m_pSkinInfo(info)
{
    // Made absolute, so the style sheet's url does not depend on the working directory.
    const QString thumbnail = QFileInfo(info->strThumbnail).absoluteFilePath();

    m_pPreview = new TvClickLabel(this);
    m_pPreview->setObjectName(QStringLiteral("skinPreview"));
    m_pPreview->setHoverEffectsOff(true);
    m_pPreview->setStyleSheet(QStringLiteral("TvClickLabel{border-image:url(") + thumbnail + QStringLiteral(")}"));
    // With the minimum of 1 and the ignored size policy the grid alone sets the tile's size; a
    // pixmap put on the label later cannot push it larger.
    m_pPreview->setMinimumSize(1, 1);
    m_pPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pPreview);
    connect(m_pPreview, &TvClickLabel::clicked, this, &VekSkinItemWidget::slotOnItemClicked);

    // A child of the preview but in no layout, so enterEvent places it each time it is shown.
    m_pHoverBar = new QLabel(m_pPreview);
    m_pHoverBar->setObjectName(QStringLiteral("skinHoverBar"));
    m_pHoverBar->setStyleSheet(QStringLiteral("background-color: rgba(0,0,0,50%);color: rgb(255,255,255);"));
    auto *barLayout = new QHBoxLayout(m_pHoverBar);
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addSpacing(5);
    auto *icon = new QLabel(m_pHoverBar);
    icon->setPixmap(QPixmap(commonSkinPicture(QStringLiteral("setSkin.png"))));
    icon->setStyleSheet(QStringLiteral("background-color:transparent;"));
    barLayout->addWidget(icon);
    barLayout->addSpacing(10);
    auto *text = new QLabel(QStringLiteral("设为壁纸"), m_pHoverBar);
    text->setStyleSheet(QStringLiteral("background-color:transparent;"));
    barLayout->addWidget(text);
    barLayout->addStretch();
    m_pHoverBar->hide();

    m_pSelected = new QLabel(this);
    m_pSelected->setObjectName(QStringLiteral("skinSelected"));
    m_pSelected->setStyleSheet(QStringLiteral("background: transparent;"));
    const QPixmap mark(commonSkinPicture(QStringLiteral("skinselected.png")));
    m_pSelected->setPixmap(mark);
    // The size is fixed to the picture because resizeEvent computes the corner from it; a picture
    // that could not be loaded has no size to take.
    if (!mark.isNull())
        m_pSelected->setFixedSize(mark.size());
    m_pSelected->hide();

    m_pBusyOverlay = new QLabel(this);
    m_pBusyOverlay->setObjectName(QStringLiteral("skinBusyOverlay"));
    m_pBusyOverlay->move(0, 0);
    m_pBusyOverlay->setStyleSheet(QStringLiteral("background:transparent"));
    m_pBusyOverlay->hide();
    m_pBusyPicture = new QLabel(m_pBusyOverlay);
    m_pBusyPicture->setFixedSize(BusySize, BusySize);
    m_pBusyPicture->hide();
    m_pBusyMovie = new QMovie(this);

    // The badge exists for new skins only, so its pointer must be tested wherever it is used.
    if (info->bNew) {
        m_pNewBadge = new QLabel(this);
        m_pNewBadge->setObjectName(QStringLiteral("skinNewBadge"));
        m_pNewBadge->setAttribute(Qt::WA_TranslucentBackground);
        const QPixmap badge(QStringLiteral(":/Resources/Resources/NEW.png"));
        m_pNewBadge->setPixmap(badge);
        m_pNewBadge->setGeometry(160, 0, badge.width(), badge.height());
    }
}

VekSkinItemWidget::~VekSkinItemWidget()
{
    if (!m_pDownThread)
        return;
    if (m_bWorkerActive || m_pDownThread->isRunning()) {
        // The download blocks until it ends; the worker outlives the tile
        // and goes when it is done. The record stays with the registry.
        disconnect(m_pDownThread, nullptr, this, nullptr);
        connect(m_pDownThread, &QThread::finished, m_pDownThread, &QObject::deleteLater);
        // The thread may have ended before the connect above, and then finished() does not come
        // again. If both ways apply, the second deleteLater has no further effect.
        if (m_pDownThread->isFinished())
            m_pDownThread->deleteLater();
    } else {
        delete m_pDownThread;
    }
    m_pDownThread = nullptr;
}

void VekSkinItemWidget::setSelectedShown(bool shown)
{
    m_pSelected->setVisible(shown);
}

// isHidden() tells whether the mark itself was hidden, while isVisible() would also be false when
// just the gallery around it is not shown. The queries below use it for the same reason.
bool VekSkinItemWidget::isSelectedShown() const
{
    return !m_pSelected->isHidden();
}

bool VekSkinItemWidget::isBusy() const
{
    return !m_pBusyPicture->isHidden();
}

bool VekSkinItemWidget::isHoverBarShown() const
{
    return !m_pHoverBar->isHidden();
}

bool VekSkinItemWidget::isNewBadgeShown() const
{
    return m_pNewBadge && !m_pNewBadge->isHidden();
}

void VekSkinItemWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect preview = m_pPreview->geometry();
    // The mark is in no layout, so it is moved to 8 pixels from the lower right corner by hand. In
    // a preview of 200 x 115 at the origin, a mark of 24 x 24 goes to 168, 83.
    m_pSelected->move(preview.x() + preview.width() - m_pSelected->width() - 8,
                      preview.y() + preview.height() - m_pSelected->height() - 8);
}

void VekSkinItemWidget::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    if (m_pSkinInfo->strName == moreTileName() || isSelectedShown() || isBusy())
        return;
    // The preview fills the tile without margins, so the tile's size serves for a bar inside the
    // preview.
    m_pHoverBar->setGeometry(0, height() - HoverBarHeight, width(), HoverBarHeight);
    m_pHoverBar->show();
    m_pHoverBar->raise();
}

void VekSkinItemWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_pHoverBar->hide();
}

void VekSkinItemWidget::startBusy()
{
    // The movie's state is the guard for both startBusy and stopBusy, so repeated calls do
    // nothing.
    if (m_pBusyMovie->state() == QMovie::Running)
        return;
    m_pBusyMovie->setFileName(QStringLiteral(":/Resources/Resources/login.gif"));
    m_pBusyPicture->setMovie(m_pBusyMovie);
    m_pBusyMovie->start();
    m_pBusyPicture->show();
    m_pBusyOverlay->show();
    m_pBusyOverlay->raise();
}

void VekSkinItemWidget::stopBusy()
{
    if (m_pBusyMovie->state() != QMovie::Running)
        return;
    m_pBusyPicture->hide();
    m_pBusyOverlay->hide();
    m_pBusyMovie->stop();
    m_pBusyMovie->setFileName(QString());
}

void VekSkinItemWidget::greyPreview()
{
    // Starts from the thumbnail file and not from the shown pixmap, so greying twice does not make
    // it darker.
    QPixmap picture(m_pSkinInfo->strThumbnail);
    if (picture.isNull())
        return;
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(187, 187, 187, 100));
    painter.end();
    // Shown over the whole tile, as the thumbnail itself is.
    m_pPreview->setPixmap(picture.scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void VekSkinItemWidget::restorePreview()
{
    const QPixmap picture(m_pSkinInfo->strThumbnail);
    if (picture.isNull())
        return;
    m_pPreview->setPixmap(picture.scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// Starts a run or, while one is on, notes that another is wanted; several such requests become one
// run.
void VekSkinItemWidget::startDownload()
{
    if (m_bWorkerActive) {
        // The run still on ends first; this start follows it.
        m_bStartPending = true;
        return;
    }
    if (!m_pDownThread) {
        // Made without a parent, so that the destructor can leave a running worker behind. It is
        // kept after a run and started again for the next.
        m_pDownThread = new VekSkinDownUnzipThread(m_pSkinInfo);
        connect(m_pDownThread, &VekSkinDownUnzipThread::sigFinish, this, &VekSkinItemWidget::slotFinishDownSkin);
        connect(m_pDownThread, &VekSkinDownUnzipThread::sigSkinError, this, &VekSkinItemWidget::slotDownSkinError);
        connect(m_pDownThread, &QThread::finished, this, &VekSkinItemWidget::slotDownWorkerEnded);
    }
    m_bWorkerActive = true;
    m_pDownThread->start();
}

void VekSkinItemWidget::slotDownWorkerEnded()
{
    // finished() comes from the ending thread: wait for its last step
    // before the worker may start again.
    m_pDownThread->wait(VekThread::StopWaitMs);
    // Cleared before startDownload, which would otherwise only note the start again.
    m_bWorkerActive = false;
    if (m_bStartPending) {
        m_bStartPending = false;
        startDownload();
    }
}

void VekSkinItemWidget::slotOnItemClicked()
{
    if (m_pSkinInfo->strName == moreTileName())
        return;

    // The overlay and its picture are in no layout, so each click fits them to the present size.
    // In a tile 200 wide the picture starts at (200 - 24) / 2 = 88.
    m_pBusyOverlay->setGeometry(0, 0, width(), height());
    m_pBusyPicture->move((width() - BusySize) / 2, (height() - BusySize) / 2);
    m_pHoverBar->hide();

    if (m_pSkinInfo->bDownloaded) {
        VekSkins::instance()->setCurrentSkin(m_pSkinInfo);
    } else if (!m_pSkinInfo->strDownloadUrl.isEmpty()) {
        startBusy();
        // Each click that downloads begins with a full set of tries.
        m_nRetry = 0;
        startDownload();
    } else {
        // Belongs to nobody and deletes itself when it ends. If the tile goes first, the
        // connection goes with it and the answer is dropped.
        auto *ask = new VekSingleThread(m_pSkinInfo->nPage);
        connect(ask, &VekSingleThread::sigDoneGetSkinDownURL, this, &VekSkinItemWidget::slotDoneGetSkinDownURL);
        connect(ask, &QThread::finished, ask, &QObject::deleteLater);
        ask->start();
        greyPreview();
        startBusy();
    }

    if (m_pNewBadge)
        m_pNewBadge->hide();

    // If the registry value under this name holds the clicked skin, it is removed; a value naming
    // another skin stays. This happens at the click, before a download has ended.
    const QString forced = VekSkins::forceSkinValue();
    if (PlatformRegistry::value(ZelkRegPaths::Skin, forced).toString() == m_pSkinInfo->strName)
        PlatformRegistry::removeValue(ZelkRegPaths::Skin, forced);

    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("用户换肤"), m_pSkinInfo->strName, QString(), QString(),
                                               QString(), QString());
}

void VekSkinItemWidget::slotDoneGetSkinDownURL(QString strUrl, QString strMd5)
{
    // An empty address leaves the tile asking until the next click; one
    // that arrives while a download runs is not taken.
    if (strUrl.isEmpty() || m_bWorkerActive)
        return;
    // The worker reads the record when it starts, so both fields are set before startDownload.
    // They stay there, and a later click goes straight to the download.
    m_pSkinInfo->strDownloadUrl = strUrl;
    m_pSkinInfo->strMd5 = strMd5;
    m_nRetry = 0;
    startDownload();
}

void VekSkinItemWidget::slotFinishDownSkin()
{
    // The run succeeded, so a start noted meanwhile is dropped, or slotDownWorkerEnded would fetch
    // the package again.
    m_bStartPending = false;
    const QString picture = VekSkinDownUnzipThread::cachedPicture(m_pSkinInfo->strName);
    m_pSkinInfo->bDownloaded = true;
    // Set before setCurrentSkin, since whoever reacts to the change reads the background path from
    // this record.
    m_pSkinInfo->strSkinFile = picture;
    VekSkins::instance()->setCurrentSkin(m_pSkinInfo);
    setSelectedShown(true);
    stopBusy();
    restorePreview();
}

void VekSkinItemWidget::slotDownSkinError(int code)
{
    Q_UNUSED(code)
    ++m_nRetry;
    // Every kind of error is tried again. The failure just counted is included, so the failure
    // that brings the count to MaxTries is the last.
    if (m_nRetry < MaxTries) {
        // The worker is still inside its run when it reports an error, so it is not started here.
        // Its finished() arrives after this signal, and slotDownWorkerEnded then makes the noted
        // start.
        m_bStartPending = true;
        return;
    }
    // The tile gives up and looks as before the click. bDownloaded is still false and the address
    // is kept, so the next click downloads anew.
    m_bStartPending = false;
    stopBusy();
    restorePreview();
}
