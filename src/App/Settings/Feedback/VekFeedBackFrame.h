#pragma once

#include "App/Settings/Feedback/ComitResult.h"

#include <QDialog>
#include <QMap>
#include <QPixmap>
#include <QStringList>

class QComboBox;
class QLabel;
class QMovie;
class QPushButton;
class QmTextEdit;
class TvClickLabel;
class TvComitSuggtionThread;
class TvCustomDlgTitleWidget;

// The feedback dialog: a kind and a sub-category, a description and an
// optional picture of at most 2 MiB, posted in a worker while a busy view
// shows; then thanks, or the form back with a failure text. Closing only
// hides it, and hiding empties the form. Made once and run modally as often
// as needed.
class VekFeedBackFrame : public QDialog
{
    Q_OBJECT

public:
    static constexpr qint64 MaxPictureBytes = 2 * 1024 * 1024;

    explicit VekFeedBackFrame(QWidget *parent = nullptr);
    // Waits for a running upload at most the server time-out; an upload
    // still running then is let go and deletes itself when it ends.
    ~VekFeedBackFrame() override;

    // The id sent for a kind and sub-category; "65" for any other pair.
    static QString categoryId(const QString &kind, const QString &subCategory);
    // The kinds in their order, the placeholder "-请选择-" first.
    static QStringList kinds();
    // True when every character is ASCII white space (an empty text too).
    static bool isBlank(const QString &text);
    // A picture that may be attached: a file of at most MaxPictureBytes.
    static bool isAcceptablePicture(const QString &path);

    // What choosing a file in the open dialog does: attaches the picture,
    // or shows the size box and attaches none.
    void choosePicture(const QString &path);
    QString attachmentPath() const { return m_strAttachment; }
    QString categoryId() const;

    QComboBox *kindBox() const { return m_pKindBox; }
    QComboBox *subCategoryBox() const { return m_pSubCategoryBox; }
    QmTextEdit *descriptionEdit() const { return m_pDescription; }
    TvComitSuggtionThread *submitWorker() const { return m_pWorker; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public slots:
    void slotClickClose();
    void slotComitSuggtionClicked();
    void slotSelImageClicked();
    void slotDelSelImageClicked();
    void slotDoneComitResult(ComitResult comitResult);
    void slotCloseFrameClicked();
    void slotChangeLabelHoreImage();
    void slotChangeLabelNomalImage();
    void slotChangeComBoContent();

private:
    Q_DISABLE_COPY(VekFeedBackFrame)

    void buildUi();
    void applyTitleSkin();
    // Judges the attachment: shows it, or refuses it with the size box.
    bool checkPicture();
    void refusePicture();
    void showDefaultPicture();
    void setRemoveButtonPicture(const QString &file);
    void setFormShown(bool shown);
    void showBusyView();
    void showFailure();
    static QString userIdText();

    TvCustomDlgTitleWidget *m_pTitle = nullptr;
    TvComitSuggtionThread *m_pWorker = nullptr;
    QLabel *m_pKindStar = nullptr;
    QLabel *m_pKindCaption = nullptr;
    QLabel *m_pTextStar = nullptr;
    QLabel *m_pTextCaption = nullptr;
    QLabel *m_pPictureNote = nullptr;
    QLabel *m_pInputError = nullptr;
    QLabel *m_pFailureText = nullptr;
    QmTextEdit *m_pDescription = nullptr;
    TvClickLabel *m_pPictureBox = nullptr;
    QPushButton *m_pSubmit = nullptr;
    TvClickLabel *m_pRemovePicture = nullptr;
    QString m_strDefaultPicture;
    QLabel *m_pBusyPicture = nullptr;
    QLabel *m_pStatusText = nullptr;
    QPushButton *m_pCloseButton = nullptr;
    QMovie *m_pBusyMovie = nullptr;
    QString m_strAttachment;
    QPixmap m_picture;
    QComboBox *m_pKindBox = nullptr;
    QComboBox *m_pSubCategoryBox = nullptr;
    QMap<QString, QStringList> m_categoryMap;
};
