#include "App/FloatingBar/ZelkUserInfoTooltip.h"

#include "App/UserCard/ZelkShownWithin.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Platform/PlatformPaths.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString suspendedBarImage(const QString &name)
{
    return PlatformPaths::applicationDir() + QStringLiteral("/Skin/SuspendedBar/") + name;
}
// A company name that needs two lines breaks before its legal form ("有限公司"),
// not inside it.
QString companyLines(const QString &company, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(company) <= width)
        return company;
    static const QString forms[] = {QStringLiteral("股份有限公司"), QStringLiteral("有限责任公司"),
                                    QStringLiteral("有限公司"), QStringLiteral("分公司")};
    for (const QString &form : forms) {
        if (company.endsWith(form) && company.size() > form.size()) {
            const QString head = company.left(company.size() - form.size());
            if (metrics.horizontalAdvance(head) <= width)
                return head + QLatin1Char('\n') + form;
            break;
        }
    }
    return company;
}

} // namespace

ZelkUserInfoTooltip::ZelkUserInfoTooltip(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Named like the toolbar's card in window lists.
    setWindowTitle(QStringLiteral("用户信息"));

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("base_QWidget"));
    m_card->setFixedSize(m_cardWidth, m_cardHeight);
    // A plain widget draws its style-sheet picture only when asked to.
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_nameLabel = new QLabel(m_card);
    m_statusIcon = new QLabel(m_card);
    m_statusIcon->setFixedSize(16, 16);
    m_statusLabel = new QLabel(m_card);
    m_accountLabel = new QLabel(m_card);
    m_companyLabel = new QLabel(m_card);
    m_companyLabel->setWordWrap(true);

    auto *row = new QHBoxLayout;
    row->addWidget(m_nameLabel);
    row->addWidget(m_statusIcon);
    row->addWidget(m_statusLabel);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(1);
    layout->addLayout(row);
    layout->addWidget(m_accountLabel);
    layout->addWidget(m_companyLabel);

    m_card->setStyleSheet(QStringLiteral("#base_QWidget {border-image:url(") + suspendedBarImage(QStringLiteral("usrInfoBack2.png"))
                          + QStringLiteral(");}QLabel {font-family: '微软雅黑'; font-size: 12px;  color : rgb(85, 85, 85);}"));
    connect(this, &ZelkUserInfoTooltip::sigFocusOut, this, &QWidget::hide);
}

void ZelkUserInfoTooltip::refresh()
{
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    const int state = login ? login->loginState() : VekLoginIntf::NotSignedIn;
    VekLoginRecord record;
    VekLoginLibrary::copyCurrentUser(&record);
    const bool offline = state == VekLoginIntf::Offline;
    m_statusLabel->setText(offline ? QStringLiteral("离线") : QStringLiteral("在线"));
    // The card keeps its width: a name or login longer than the room the
    // card's margins leave is shortened, beside the state on the name's row.
    const int room = m_cardWidth - 30;
    auto *row = static_cast<QBoxLayout *>(m_card->layout()->itemAt(0)->layout());
    m_statusLabel->ensurePolished();
    const int stateWidth =
        m_statusIcon->width() + m_statusLabel->minimumSizeHint().width() + 2 * qMax(0, row->spacing());
    zelkShowWithin(m_nameLabel, record.userName, room - stateWidth);
    zelkShowWithin(m_accountLabel, record.accountLine, room);
    // The card's height follows the stored text's length, as before.
    const int length = record.companyLine.length();
    m_companyLabel->ensurePolished();
    m_companyLabel->setText(companyLines(record.companyLine, m_companyLabel->fontMetrics(), room));
    // Only long names change the height, so a card once grown stays tall.
    if (length > 20)
        m_card->setFixedSize(m_cardWidth, (length - 10) / 10 * 14 + m_cardHeight);
    m_statusIcon->setStyleSheet(QStringLiteral("border-image:url(")
                                + suspendedBarImage(offline ? QStringLiteral("offline.png") : QStringLiteral("online.png"))
                                + QStringLiteral(");"));
    resize(m_card->size());
}

void ZelkUserInfoTooltip::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    emit sigFocusOut();
}
