#include "FileTrans/Connection/TCPServiceClientBasic.h"

void TCPServiceClientBasic::setHostAddr(QHostAddress, int, QString &) {}
void TCPServiceClientBasic::startTransferVerify(ST_EmployeeInfo *) {}
void TCPServiceClientBasic::startTransferRequest(QMap<QString, ZelkTransFileInfo>, QString &, QString &) {}
void TCPServiceClientBasic::startTransferFile(ZelkTransFileInfo, QString &) {}
void TCPServiceClientBasic::cancelTransfer(ST_EmployeeInfo *, int, bool) {}
void TCPServiceClientBasic::pauseTransferFile(ST_EmployeeInfo *, int) {}
void TCPServiceClientBasic::SendFileRespose(bool, QString &) {}
void TCPServiceClientBasic::SendFileStartRespose(qint64, Zelk::p2p_StartTransferFile_Reponse_Result, QString &) {}
void TCPServiceClientBasic::SendFileFinshiedRespose(bool, QString &, QString &) {}
void TCPServiceClientBasic::SendFileTransferBroken(int, QString &) {}
