#pragma once

#include <QByteArray>
#include <QVariantMap>

// The text of the records a reception keeps beside a user's file and in
// its data folder: INI as the settings parser wrote and read it in earlier
// versions (top-level keys under "[General]", keys and values escaped the
// same way), built and parsed in memory, so that a record needs no file but
// its own. Records written either way read the same both ways.
namespace ZelkRecordText {

// The record of keys: texts, and flags and numbers as their text. Keys are
// top-level (no "/"); a value of another type is none a record holds, and
// the text is empty then.
QByteArray format(const QVariantMap &keys);

// The top-level keys of text as the settings parser reads them: values
// are texts (bytes read as Latin-1, escapes resolved), lists where an
// unquoted "," splits them, bytes where "@ByteArray(...)" says so; a
// value "@" marks as another type is none of ours and reads as no value.
// Keys of other sections are left out. False where the parser reports the
// text malformed (a line without "=" that is no comment, a section without
// its "]"); keys is filled as far as it reads all the same.
bool parse(const QByteArray &text, QVariantMap *keys);

} // namespace ZelkRecordText
