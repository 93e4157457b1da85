#pragma once

#include <QString>

// Why a reception refused an offer before its user saw it: a name it
// cannot save as it stands, or an offer that is no list of files. The
// refusal carries it in its ErrorMsg as "<reason>" or "<reason>:<name>"; a
// user's own refusal carries nothing, and a peer that reads only the result
// takes it as a refusal as before.
struct ZelkOfferRefusal
{
    enum Reason {
        None, // the user's own refusal, or a reason this version does not know
        DrivePrefix, // "c:notes.txt"
        PathSeparator, // "/" or "\\" inside
        ControlCharacter,
        NotAName, // empty, "." or ".."
        ReservedName, // a name the reception keeps its own files under
        BadOffer, // no entries, totals out of range, or a sender id that is no name
    };

    Reason reason = None;
    // The offered name the reason is about (not for BadOffer).
    QString name;

    bool isSet() const { return reason != None; }
    // ErrorMsg of the refusal; empty for None.
    QString wireText() const;
    // None for an empty text or one this version does not know.
    static ZelkOfferRefusal fromWire(const QString &text);

    // What the sender is told after the recipient's name and "：", without
    // the closing "；": "无法保存您发送的“c:notes.txt”，名称以盘符开头".
    QString senderText() const;
    // What the receiving user is told: "未接收甲发送的文件：无法保存
    // “c:notes.txt”，名称以盘符开头。"
    QString receiverText(const QString &senderName) const;

    // The name as a line of text shows it: control characters become U+FFFD.
    static QString shownName(const QString &name);
};
