#pragma once

#include <QString>

// Opening the support chat and the user group, and links in general.

// True when the chat client's open command (HKCR "Tencent\shell\open\command")
// names an existing program.
bool isChatClientInstalled();

// "tencent_tucao" (any case) in the text opens the support chat, else
// "tencent_ruqun" the user group: the client's link when the client is
// installed, the web link otherwise (config.ini "SupportChat/..."). False
// when the text names neither or the link could not be opened.
bool openSupportChat(const QString &text);

// Opens an http or https link with the desktop's handler; anything else is
// refused. False when refused or not opened.
bool openLink(const QString &link);
