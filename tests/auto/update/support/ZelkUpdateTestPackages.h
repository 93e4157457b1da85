#pragma once

#include "UpdatePackage/ZelkUpdatePackage.h"

#include <QByteArray>
#include <QString>

// Test packages of the updater, signed with the build's own key
// ($ZELK_UPDATE_SIGNING_KEY; empty in a build that pins a release key, where
// the tests that need one skip).
namespace ZelkUpdateTestPackages {

bool haveSigningKey();
// A package for version, its program part being stub (or a few bytes), its
// payload the bytes given. otherKey signs with a fresh key instead.
bool writePackage(const QString &path, const QString &version, const QByteArray &payload = QByteArray(5000, 'p'),
                  const QString &stub = QString(), bool otherKey = false);
// What a detached signature names.
ZelkUpdatePackage::DetachedPurpose channelPurpose(const QString &name, const QString &version);
ZelkUpdatePackage::DetachedPurpose updaterPurpose(const QString &version);
// Writes file + ".sig", the detached signature of file for purpose
// (otherKey: made with a fresh key).
bool writeDetachedSignature(const QString &file, const ZelkUpdatePackage::DetachedPurpose &purpose,
                            bool otherKey = false);
// The version block a program carries for version ("a.b.c.d").
QByteArray versionBlock(const QString &version);
// A file that carries only a version block, as the reader finds it in a
// program.
bool writeVersionedFile(const QString &path, const QString &version);

} // namespace ZelkUpdateTestPackages
