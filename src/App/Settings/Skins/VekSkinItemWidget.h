#pragma once

#include <QWidget>

class QLabel;
class QMovie;
class TvClickLabel;
class VekSingleThread;
class VekSkinDownUnzipThread;
struct VekSkinInfo;

// One tile of the skin gallery: the skin's thumbnail, a hover bar
// "设为壁纸", the selected mark of the current skin, a busy overlay while
// the skin is fetched and a NEW badge. A click applies the skin, fetching
// its package first when it is not on disk.
class VekSkinItemWidget : public QWidget
{
    Q_OBJECT

public:
    // Attempts of one package per request.
    static constexpr int MaxTries = 4;

    VekSkinItemWidget(VekSkinInfo *info, QWidget *parent = nullptr);
    // Never waits for a fetch: a running download worker is let go and
    // deletes itself when it ends.
    ~VekSkinItemWidget() override;

    VekSkinInfo *skinInfo() const { return m_pSkinInfo; }
    void setSelectedShown(bool shown);
    bool isSelectedShown() const;
    bool isBusy() const;
    bool isHoverBarShown() const;
    bool isNewBadgeShown() const;
    int retryCount() const { return m_nRetry; }
    VekSkinDownUnzipThread *downloadWorker() const { return m_pDownThread; }
    TvClickLabel *preview() const { return m_pPreview; }
    // The name of the gallery's inert "more" tile.
    static QString moreTileName();

public slots:
    void slotOnItemClicked();
    void slotFinishDownSkin();
    void slotDownSkinError(int code);
    void slotDoneGetSkinDownURL(QString strUrl, QString strMd5);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slotDownWorkerEnded();

private:
    Q_DISABLE_COPY(VekSkinItemWidget)

    void startBusy();
    void stopBusy();
    void greyPreview();
    void restorePreview();
    void startDownload();

    VekSkinInfo *m_pSkinInfo = nullptr;
    TvClickLabel *m_pPreview = nullptr;
    QLabel *m_pSelected = nullptr;
    QLabel *m_pHoverBar = nullptr;
    QLabel *m_pBusyPicture = nullptr;
    VekSkinDownUnzipThread *m_pDownThread = nullptr;
    QMovie *m_pBusyMovie = nullptr;
    int m_nRetry = 0;
    QLabel *m_pBusyOverlay = nullptr;
    QLabel *m_pNewBadge = nullptr;
    // A run of the download worker is on (from start until its end has
    // reached this tile); a start asked for meanwhile waits for that end.
    bool m_bWorkerActive = false;
    bool m_bStartPending = false;
};
