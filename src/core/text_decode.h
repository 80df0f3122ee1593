// Text files the operator writes with whatever editor is at hand (console scripts, layout tables,
// station lists): their bytes to text when the file names no encoding of its own. A byte-order mark
// decides; else the whole file does, never one line of it: UTF-8 when the bytes are valid UTF-8
// (but for a character the end cuts), or when their three-byte UTF-8 characters outnumber the bytes
// that begin no UTF-8 character (a UTF-8 file damaged in places: its bad bytes become U+FFFD, its
// names stay as written); else GB18030, the Chinese code page the field computers' editors save in
// (and whose ASCII part is ASCII). Every reader of a text file an operator or a crew's tool writes
// decodes it here. Any thread.
#ifndef VEXA_CORE_TEXT_DECODE_H
#define VEXA_CORE_TEXT_DECODE_H

#include <QByteArray>
#include <QString>

// The mark itself is not part of the text. Bytes no encoding maps become U+FFFD.
QString DecodeText(const QByteArray &bytes);

#endif
