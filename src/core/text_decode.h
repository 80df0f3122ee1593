// Text files the operator writes with whatever editor is at hand (console scripts, layout tables):
// their bytes to text when the file names no encoding of its own. A byte-order mark decides; else
// UTF-8 when the bytes are valid UTF-8, or when one of their lines is valid UTF-8 holding a
// character of three bytes or more (a UTF-8 file damaged elsewhere: its bad bytes become U+FFFD,
// its names stay as written); else GB18030, the Chinese code page the field computers' editors
// save in (and whose ASCII part is ASCII). Any thread.
#ifndef VEXA_CORE_TEXT_DECODE_H
#define VEXA_CORE_TEXT_DECODE_H

#include <QByteArray>
#include <QString>

// The mark itself is not part of the text. Bytes no encoding maps become U+FFFD.
QString DecodeText(const QByteArray &bytes);

#endif
